// Stands in for the who-spoke card (Vesko.ConversationPeople, MacWhoSpoke) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property ConversationsEngine engine
    required property string recordID
    required property QtObject player
    objectName: "ConversationWhoSpokeSlot"
}
