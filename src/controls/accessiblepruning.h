#pragma once
// @brief Keeps what is not on screen out of the accessibility tree. Qt Quick 6.4 lists every
// accessible item to a screen reader, an item whose `visible` is false, a page faded out to
// opacity 0 and all inside them included. Here each accessible item of a window is ignored
// while it cannot be seen (not visible, without an area, or it or an item above it fully
// transparent) and listed again when it shows; what its own view ignores stays its view's.
// A plain `Text` that no control or labelled item reads already is read as static text named
// by its text (markup left out), following the text as it changes; one with no text is not read.
// A control that took the keyboard focus while out of the tree is announced as focused when it
// is listed again. It follows the window's items only while an assistive technology listens.

class QObject;
class QQuickItem;
class QQuickWindow;

namespace vesko::controls {

/// The item's `Accessible` attached object; null for an item a screen reader is not given.
QObject *accessibleAttached(const QQuickItem *item);

/// Hidden accessible items of `window` leave the accessibility tree, from now on.
void pruneHiddenAccessibles(QQuickWindow *window);

} // namespace vesko::controls
