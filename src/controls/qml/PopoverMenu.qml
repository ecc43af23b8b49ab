// A menu in the kit's popover look: the panel colour in a rounded box with a hairline, 6 px
// around its rows, each a PopoverMenuItem (40 px, lit with the soft accent) unless the caller
// gives other items. Up and Down move the light, Return and Space choose, Escape closes; the
// focus goes back to the control that opened it.
//
//   PopoverMenu { id: menu
//       PopoverMenuItem { text: "Копировать"; symbol: "doc.on.doc"; onTriggered: ... }
//       MenuDivider {}
//       PopoverMenuItem { text: "Удалить"; symbol: "trash"; destructive: true; onTriggered: ... } }
//   ... menu.popup()                        // a secondary click: at the pointer
//   function openContextMenu() { menu.openAt(row) } // Shift+F10 and the Menu key on the row
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Menu {
    id: menu
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 6
    margins: 8
    overlap: 0
    focus: true

    /// What a screen reader calls the menu as it opens.
    property string accessibleTitle: ""

    delegate: PopoverMenuItem {}

    /// Opened from the keyboard on `item`: over its leading edge, with its first row lit and
    /// focused, so a screen reader hears the menu and that row.
    function openAt(item) {
        popup(item, Math.min(12, item.width / 2), item.height / 2)
        currentIndex = 0
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        // As wide as the widest row, at least 180.
        implicitWidth: {
            let widest = 180
            for (let i = 0; i < menu.count; ++i) {
                const row = menu.itemAt(i)
                if (row)
                    widest = Math.max(widest, row.implicitWidth)
            }
            return widest
        }
        model: menu.contentModel
        interactive: false
        clip: true
        currentIndex: menu.currentIndex
        spacing: 0
    }
    background: Rectangle {
        implicitWidth: 180
        color: Theme.popoverBackground
        radius: 10
        border.width: 1
        border.color: Theme.cardBorder
    }
}
