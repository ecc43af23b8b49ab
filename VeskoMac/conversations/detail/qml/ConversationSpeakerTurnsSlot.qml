// Stands in for the speaker-turns sheet (Vesko.ConversationEditing, MacSpeakerTurnsSheet) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property QtObject player
    signal done()
    objectName: "ConversationSpeakerTurnsSlot"
}
