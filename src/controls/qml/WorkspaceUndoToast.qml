// The capsule notice at the bottom of a workspace, with an optional undo button on Ctrl+Z.
// Ctrl+Z in a text field that has typing to undo undoes the typing instead.
//
//   WorkspaceUndoToast { message: "Перенесено в корзину"; symbol: "trash"; hasUndo: true; onUndo: ... }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Rectangle {
    id: toast
    property string message
    property string symbol
    property bool hasUndo: false
    signal undo()

    function performUndo(fromKey) {
        const focused = toast.Window.activeFocusItem
        if (fromKey && focused && focused.canUndo === true && focused.readOnly !== true) {
            focused.undo()
            return
        }
        toast.undo()
    }

    implicitWidth: row.implicitWidth + 32
    implicitHeight: 40
    radius: height / 2
    color: Theme.cardBackground
    border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.6)
    border.width: 0.6
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 15; height: 15
            symbol: toast.symbol
            color: toast.hasUndo ? Theme.secondaryInk : Theme.accentGreen
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: toast.message
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.primaryInk
        }
        Rectangle {
            visible: toast.hasUndo
            anchors.verticalCenter: parent.verticalCenter
            width: 1; height: 16
            color: Theme.cardBorder
        }
        SymbolButton {
            visible: toast.hasUndo
            anchors.verticalCenter: parent.verticalCenter
            text: "Отменить"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.accentInk
            HoverTip { text: "Отменить (Ctrl+Z)" }
            onClicked: toast.performUndo(false)
        }
    }
    Shortcut {
        enabled: toast.hasUndo && toast.visible
        sequence: "Ctrl+Z"
        context: Qt.WindowShortcut
        onActivated: toast.performUndo(true)
    }
}
