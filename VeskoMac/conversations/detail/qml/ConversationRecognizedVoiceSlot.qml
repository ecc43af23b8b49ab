// Stands in for the recognised-voice row (Vesko.ConversationPeople, MacRecognizedVoice) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property string personID
    required property QtObject player
    objectName: "ConversationRecognizedVoiceSlot"
}
