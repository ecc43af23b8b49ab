// Stands in for the player bar (Vesko.ConversationEditing, MacConversationPlayerBar) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property QtObject player
    required property real duration
    required property var marks
    objectName: "ConversationPlayerBarSlot"
    implicitHeight: 56
}
