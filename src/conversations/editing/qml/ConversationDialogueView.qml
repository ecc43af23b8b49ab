// The dialogue of one conversation: every turn in stored order, the marked moments between
// them, the played turn highlighted, and the list opened at the focus moment. The rows do all
// the editing; the view hands the turns to the player as cues.
//
//   ConversationDialogueView { engine: conversations; recordID: record.id; player: detail.player
//                              query: detail.query; focusMoment: detail.focus }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations

Item {
    id: view
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property Conversations.ConversationPlayer player
    property string query: ""
    /// Seconds from the start of the recording, or undefined.
    property var focusMoment: undefined
    /// The signed-in user's dictionary manager, for the corrections the rows offer to remember.
    property QtObject dictionary: null
    readonly property alias dialogue: dialogueModel
    readonly property alias list: list

    ConversationDialogueModel {
        id: dialogueModel
        engine: view.engine
        player: view.player
        recordID: view.recordID
        query: view.query
        focusMoment: view.focusMoment
        onScrollRequested: (row) => list.positionViewAtIndex(row, ListView.Center)
    }

    ListView {
        id: list
        objectName: "dialogueList"
        anchors.fill: parent
        model: dialogueModel
        spacing: 2
        leftMargin: 24
        rightMargin: 24
        bottomMargin: 20
        clip: true
        cacheBuffer: 600
        // Rows scrolled away are kept for the rows scrolled in: a long dialogue scrolls without
        // building rows. A pooled row drops what it had open, as a destroyed one would.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // A row keeps its kind: turn rows and mark rows have keys of their own.
        delegate: Loader {
            id: slot
            required property var model
            required property string kind
            width: list.width - list.leftMargin - list.rightMargin
            sourceComponent: kind === "mark" ? markRow : turnRow
            ListView.onPooled: if (slot.item && slot.item.leave) slot.item.leave()

            Component {
                id: turnRow
                TurnRow {
                    dialogue: dialogueModel
                    player: view.player
                    dictionary: view.dictionary
                    turnID: slot.model.turnID
                    uid: slot.model.uid
                    timeText: slot.model.timeText
                    speakerTitle: slot.model.speakerTitle
                    paletteIndex: slot.model.palette
                    text: slot.model.text
                    hasWords: slot.model.hasWords
                    textMarks: slot.model.textMarks
                    highlighted: slot.model.highlighted
                    canSplit: slot.model.canSplit
                    isFirst: slot.model.isFirst
                    hasSpeakers: slot.model.hasSpeakers
                    wave: slot.model.wave
                    waveDelay: slot.model.waveDelay
                }
            }
            Component {
                id: markRow
                DialogueMarkRow {
                    mark: slot.model.mark
                    markText: slot.model.markText
                    enabled: dialogueModel.audioReady
                    onListen: (mark) => dialogueModel.listen(mark)
                }
            }
        }
    }

    Component.onCompleted: {
        if (dialogueModel.focusRow >= 0)
            list.positionViewAtIndex(dialogueModel.focusRow, ListView.Center)
    }
}
