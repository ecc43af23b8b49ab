// Stands in for the dialogue view (Vesko.ConversationEditing, ConversationDialogueView) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Rectangle {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property QtObject player
    required property var focusMoment
    required property string query
    objectName: "ConversationDialogueSlot"
    color: "transparent"
    Text {
        anchors.centerIn: parent
        text: "Диалог"
        color: Theme.secondaryInk
        font.pixelSize: 14
    }
}
