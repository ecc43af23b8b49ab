// Stands in for the shimmer (Vesko.ConversationMotion, ConversationShimmer) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property bool active
    objectName: "ConversationShimmerSlot"
}
