// Stands in for the typing text (Vesko.ConversationMotion, ConversationTypingText) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

MacSummaryLineText {
    required property bool active
    objectName: "ConversationTypingTextSlot"
}
