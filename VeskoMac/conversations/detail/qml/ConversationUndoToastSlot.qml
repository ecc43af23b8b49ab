// Stands in for the conversation undo toast (Vesko.ConversationEditing) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    required property ConversationsEngine engine
    objectName: "ConversationUndoToastSlot"
}
