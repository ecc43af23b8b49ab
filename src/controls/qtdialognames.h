#pragma once
// @brief Names the controls of Qt Quick's own file dialog that Qt leaves without one (its
// "up" button shows only an icon), so a screen reader can tell them. The dialog is made when
// it opens, inside the window: each move of the window's focus names what is new.

class QQuickWindow;

namespace vesko::controls {

/// The name of the file dialog's button that goes to the parent folder.
inline constexpr const char *kFileDialogUpName = "На уровень вверх";

/// Names the unnamed controls of the file dialogs `window` shows, from now on.
void nameQtDialogControls(QQuickWindow *window);

} // namespace vesko::controls
