// Stands in for the speaker namer (Vesko.ConversationPeople, MacSpeakerNamer) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property QtObject player
    signal showTurns()
    signal done()
    objectName: "ConversationSpeakerNamerSlot"
    implicitWidth: 260
    implicitHeight: 80
}
