// Stands for the speaker-turns sheet of the conversation editing (MacSpeakerTurnsSheet) until
// it lands: the same inputs, and done() when closed.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

T.Popup {
    id: sheet
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    property var player: null
    signal done()
    parent: T.Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: 420
    height: 200
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onClosed: sheet.done()
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
}
