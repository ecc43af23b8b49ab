// Stands in for the who-spoke card (Vesko.ConversationPeople, MacWhoSpoke) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property QtObject player
    objectName: "ConversationWhoSpokeSlot"
}
