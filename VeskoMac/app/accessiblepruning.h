#pragma once
// @brief Keeps what is not on screen out of the accessibility tree. Qt Quick 6.4 lists every
// accessible item to a screen reader, an item whose `visible` is false and all inside it
// included; here each accessible item of a window is ignored while Qt reports it invisible
// (not visible, fully transparent or without an area) and listed again when it shows. It follows the window's items only while an assistive
// technology listens.

class QQuickWindow;

namespace vesko::app {

/// Hidden accessible items of `window` leave the accessibility tree, from now on.
void pruneHiddenAccessibles(QQuickWindow *window);

} // namespace vesko::app
