// The dark-green capsule that offers the last edit of a conversation for 6 s: its label and
// "Отменить". The entry it showed goes when the toast leaves the screen.
//
//   ConversationUndoToast { engine: conversations; anchors.horizontalCenter: parent.horizontalCenter }
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations

Item {
    id: toast
    required property Conversations.ConversationsEngine engine
    readonly property alias model: life

    implicitWidth: capsule.width
    implicitHeight: 40
    visible: life.shown || capsule.opacity > 0

    ConversationUndoToastModel {
        id: life
        engine: toast.engine
        active: true
    }

    SoftShadow { target: capsule; cornerRadius: capsule.radius; blur: 8; offsetY: 3; strength: 0.18 }
    Rectangle {
        id: capsule
        objectName: "conversationUndoToast"
        width: Math.min(label.implicitWidth + 12 + undo.implicitWidth + 32, toast.parent ? toast.parent.width - 32 : 600)
        height: 40
        radius: 20
        color: ConversationPalette.toastGreen
        opacity: life.shown ? 1 : 0
        y: life.shown ? 0 : 24
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.OutQuad } }
        Behavior on y { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.OutQuad } }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: life.label

        Row {
            id: row
            anchors.centerIn: parent
            width: capsule.width - 32
            spacing: 12
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width - undo.implicitWidth - 12)
                text: life.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
                color: "white"
            }
            SymbolButton {
                id: undo
                objectName: "undoEdit"
                anchors.verticalCenter: parent.verticalCenter
                text: "Отменить"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: ConversationPalette.toastInk
                onClicked: life.undo()
            }
        }
    }
}
