#pragma once
// @brief Shift+F10 and the Menu key open the context menu of the focused row or card, the
// desktop's keyboard way to what a secondary click opens. An item with a context menu declares
// `function openContextMenu()` (it opens the menu at the item and lights its first row, so a
// screen reader hears the menu and that row); the key goes to the nearest such item at or
// above the keyboard focus, and passes on untouched where there is none. Installed once on the
// application, beside the Return keys of buttons.
//
//   Item { function openContextMenu() { menu.popup(row, 12, row.height / 2); menu.currentIndex = 0 } }

#include <QObject>

class QKeyEvent;
class QQuickItem;

namespace vesko::controls {

class ContextMenuKeys : public QObject {
    Q_OBJECT
public:
    /// Installs the one filter on the running application; later calls do nothing.
    static void install();

    /// Shift+F10, or the Menu key with no modifier.
    static bool opensContextMenu(const QKeyEvent &key);
    /// The item at or above `focus` that opens a context menu; null where none does.
    static QQuickItem *menuOwner(QQuickItem *focus);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace vesko::controls
