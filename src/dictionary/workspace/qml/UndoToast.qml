// The notice at the bottom of a workspace: a symbol, the message and, for a deletion, "Отменить"
// (also Ctrl+Z while it shows).
import QtQuick
import Vesko.Controls

Rectangle {
    id: toast
    property string message
    property string symbol
    property bool undoable: false
    signal undo()

    implicitWidth: content.implicitWidth + 28
    implicitHeight: 44
    radius: 22
    color: Theme.raisedFill
    border.width: 1
    border.color: Theme.cardBorder

    Shortcut {
        enabled: toast.visible && toast.undoable
        sequences: [StandardKey.Undo]
        context: Qt.WindowShortcut
        onActivated: toast.undo()
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: toast.symbol
            width: 16
            height: 16
            color: toast.undoable ? Theme.secondaryInk : Theme.accentGreen
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: toast.message
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.primaryInk
        }
        SymbolButton {
            objectName: "undoButton"
            visible: toast.undoable
            anchors.verticalCenter: parent.verticalCenter
            text: "Отменить"
            color: Theme.accentInk
            font.pixelSize: 13
            font.weight: Font.Medium
            onClicked: toast.undo()
        }
    }
}
