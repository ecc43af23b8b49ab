// Stands in for the recognised-voice row (Vesko.ConversationPeople, MacRecognizedVoice) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property string personID
    required property QtObject player
    objectName: "ConversationRecognizedVoiceSlot"
}
