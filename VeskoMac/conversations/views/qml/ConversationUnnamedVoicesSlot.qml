// Where the page of voices without names sits; the unnamed-voices page takes its place.
import QtQuick
import Vesko.Controls
import Vesko.Conversations

Rectangle {
    id: slot
    objectName: "ConversationUnnamedVoicesSlot"
    required property ConversationsEngine engine
    /// Name the voices of this conversation.
    signal name(string recordID)
    color: Theme.cardBackground
    Text {
        anchors.centerIn: parent
        text: "Голоса без имени"
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.secondaryInk
    }
}
