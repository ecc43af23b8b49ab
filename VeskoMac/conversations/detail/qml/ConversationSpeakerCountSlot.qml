// Stands in for the speaker-count sheet (Vesko.ConversationPeople, MacSpeakerCountSheet) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    signal done()
    objectName: "ConversationSpeakerCountSlot"
}
