// Where a person's page sits in the page; the person page takes its place.
import QtQuick
import Vesko.Controls
import Vesko.Conversations

Rectangle {
    id: slot
    objectName: "ConversationPeopleSlot"
    required property ConversationsEngine engine
    required property string personID
    /// A conversation of the person, at a moment in seconds (negative: none).
    signal open(string recordID, real moment)
    /// The person was deleted.
    signal removed()
    color: Theme.cardBackground
    Text {
        anchors.centerIn: parent
        text: "Человек"
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.secondaryInk
    }
}
