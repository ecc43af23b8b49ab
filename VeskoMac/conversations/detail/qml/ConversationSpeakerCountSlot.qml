// Stands in for the speaker-count sheet (Vesko.ConversationPeople, MacSpeakerCountSheet) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property ConversationsEngine engine
    required property string recordID
    signal done()
    objectName: "ConversationSpeakerCountSlot"
}
