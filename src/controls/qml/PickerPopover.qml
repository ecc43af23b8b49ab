// A picker menu in a popover below its anchor (230 px wide on the panel colour). Popups of
// this Qt cannot leave the window: one that would is shifted inside it.
//
//   PickerPopover { id: languages; anchor: button; options: ...; selection: ...
//                   onChosen: (value) => { settings.language = value; close() } }
//   Button { id: button; onClicked: languages.open() }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Popup {
    id: popover
    property Item anchor: parent
    property var options: []
    property var selection
    property bool picked: false
    signal chosen(var value)
    signal dismissed()

    parent: anchor
    y: anchor ? anchor.height + 6 : 0
    x: anchor ? Math.round((anchor.width - width) / 2) : 0
    width: 230
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    padding: 0
    margins: 8 // keeps the popover inside the window
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    onAboutToShow: picked = false
    onClosed: {
        // Qt hands the keyboard to the window itself as a popup closes: it goes back to the
        // control that opened the list instead, unless a click outside gave it to another item.
        const focused = anchor ? anchor.Window.activeFocusItem : null
        if (anchor && anchor.focusPolicy !== undefined && anchor.focusPolicy !== Qt.NoFocus
                && (!focused || focused === anchor.Window.contentItem))
            anchor.forceActiveFocus(Qt.PopupFocusReason)
        if (!picked)
            dismissed()
    }

    background: Rectangle {
        color: Theme.popoverBackground
        radius: 10
        border.color: Theme.cardBorder
        border.width: 1
    }
    contentItem: Loader {
        active: popover.opened || popover.visible
        focus: true
        sourceComponent: PickerMenu {
            width: popover.width
            focus: true
            options: popover.options
            selection: popover.selection
            onChosen: (value) => { popover.picked = true; popover.chosen(value) }
            onDismissed: popover.close()
        }
    }
}
