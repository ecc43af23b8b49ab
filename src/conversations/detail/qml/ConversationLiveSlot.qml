// The detail's place for a record being recorded: the live recording view of the running
// conversation.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations

Item {
    required property Conversations.ConversationsEngine engine
    required property string recordID
    objectName: "ConversationLiveSlot"

    Loader {
        anchors.fill: parent
        active: !!Conversations.RunningRecording.status
        sourceComponent: Conversations.ConversationLive { status: Conversations.RunningRecording.status }
    }
}
