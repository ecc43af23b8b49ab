// Stands in for the conversation undo toast (Vesko.ConversationEditing) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    objectName: "ConversationUndoToastSlot"
}
