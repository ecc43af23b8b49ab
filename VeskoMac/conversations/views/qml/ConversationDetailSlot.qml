// Where the conversation detail sits in the page; the detail page takes its place.
import QtQuick
import Vesko.Controls
import Vesko.Conversations

Rectangle {
    id: slot
    objectName: "ConversationDetailSlot"
    required property ConversationsEngine engine
    required property string recordID
    /// The page's start of a recording and its search text (the detail marks the matches).
    property var startRecording: function() {}
    property string query
    color: Theme.cardBackground
    Text {
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Разговор"
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.secondaryInk
    }
}
