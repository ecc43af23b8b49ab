// The page of one conversation, hosted by the conversations workspace: it follows the record
// through recording, processing, failure and readiness (cross-fading in 0.35 s), and once ready
// shows the header and either the summary page or the dialogue page. The model
// ConversationDetail holds the state and makes every decision.
//
//   ConversationDetailPage { engine: conversations; recordID: id; query: search.text }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.ConversationMotion
import Vesko.ConversationEditing as Editing
import Vesko.ConversationPeople as People
import Vesko.Conversations as Conversations

Rectangle {
    id: page
    required property Conversations.ConversationsEngine engine
    required property string recordID
    /// The workspace's search text; opens the dialogue at the first matching turn.
    property string query
    /// The signed-in user's dictionary manager, for the corrections the dialogue offers to remember.
    property QtObject dictionary: null
    /// The workspace's action that starts a new recording (kept for the panes that offer one).
    signal startRecording()
    /// Asks the application to share a text (the share anchor's text path).
    signal shareText(string text)
    readonly property ConversationDetail detail: model
    /// The height the summary's ask block takes at the page's foot (0 while it is not shown):
    /// the undo toast stands above it, never over its suggestions.
    property real askBlockHeight: 0
    /// How far down from the page's top a notice of the window reaches (0: none); the title
    /// block starts below it rather than under it.
    property real noticeClearance: 0
    /// The extra room above the title block, past the 64 px header, that the notice needs.
    readonly property real titleDrop: Math.max(0, noticeClearance - 64)

    objectName: "ConversationDetailPage"
    color: ConversationPalette.pageBackground

    ConversationDetail {
        id: model
        engine: page.engine
        recordID: page.recordID
        query: page.query
        shown: page.visible && page.Window.window !== null && page.Window.window.visible
    }

    // The record's four states, cross-faded.
    Item {
        id: states
        anchors.fill: parent
        visible: model.hasRecord

        component StatePane: Item {
            required property string name
            anchors.fill: parent
            opacity: model.state === name ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
        }

        StatePane {
            name: "recording"
            Loader {
                anchors.fill: parent
                active: model.state === "recording"
                sourceComponent: ConversationLiveSlot { engine: page.engine; recordID: page.recordID }
            }
        }
        StatePane {
            name: "processing"
            Loader {
                anchors.fill: parent
                anchors.leftMargin: 36
                anchors.rightMargin: 36
                active: model.state === "processing"
                sourceComponent: ConversationProcessingPage { detail: model; heading: model.header; turns: model.turns }
            }
        }
        StatePane {
            name: "failed"
            Loader {
                anchors.fill: parent
                anchors.leftMargin: 36
                anchors.rightMargin: 36
                active: model.state === "failed"
                sourceComponent: ConversationFailedPage { detail: model; heading: model.header }
            }
        }
        StatePane {
            name: "ready"
            Loader {
                anchors.fill: parent
                active: model.state === "ready"
                sourceComponent: ColumnLayout {
                    spacing: 0
                    ConversationDetailHeader {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 64
                        detail: model
                        heading: model.header
                        summary: model.summary
                        onShareText: (text) => page.shareText(text)
                    }
                    // Summary page.
                    ConversationSummaryPage {
                        visible: model.modeName === "summary"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        titleDrop: page.titleDrop
                        detail: model
                        heading: model.header
                        summary: model.summary
                        engine: page.engine
                    }
                    Loader {
                        id: askBlock
                        active: model.modeName === "summary" && model.turns.hasTurns
                        visible: active
                        Layout.fillWidth: true
                        Layout.leftMargin: 36
                        Layout.rightMargin: 36
                        Layout.topMargin: 10
                        Layout.bottomMargin: 22
                        sourceComponent: ConversationAskBar { detail: model; summary: model.summary }
                        Binding {
                            target: page
                            property: "askBlockHeight"
                            value: askBlock.visible ? askBlock.height + askBlock.Layout.topMargin + askBlock.Layout.bottomMargin : 0
                        }
                    }
                    // Dialogue page: made when the dialogue is first shown, so opening a long
                    // conversation on its summary does not build and watch its 2,000 turns.
                    Loader {
                        id: dialoguePage
                        property bool wanted: false
                        readonly property bool shown: model.modeName === "dialog"
                        onShownChanged: if (shown) wanted = true
                        Component.onCompleted: wanted = shown
                        active: wanted
                        visible: shown
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        sourceComponent: ColumnLayout {
                            spacing: 0
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 36
                                Layout.rightMargin: 36
                                Layout.bottomMargin: 10
                                Layout.topMargin: page.titleDrop
                                Behavior on Layout.topMargin { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                                spacing: 12
                                ConversationMorphTitle { Layout.fillWidth: true; title: model.header.title; selectable: true }
                                ConversationSpeakers { Layout.fillWidth: true; detail: model; summary: model.summary; engine: page.engine }
                            }
                            Editing.ConversationDialogueView {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                engine: page.engine
                                recordID: page.recordID
                                player: model.player
                                focusMoment: model.focus
                                query: page.query
                                dictionary: page.dictionary
                            }
                            Editing.ConversationPlayerBar {
                                visible: model.playerBarShown
                                Layout.fillWidth: true
                                player: model.player
                                duration: model.player ? model.player.duration : 0
                                marks: model.summary.marks
                            }
                            ButtonLabel {
                                objectName: "detail-audio-notice"
                                visible: !model.playerBarShown && model.audioNotice !== ""
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 18
                                Layout.bottomMargin: 18
                                text: model.audioNotice
                                symbol: "waveform.slash"
                                font.pixelSize: 13
                                color: Theme.secondaryInk
                            }
                        }
                    }
                }
            }
        }
    }

    Editing.ConversationUndoToast {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Math.max(80, page.askBlockHeight + 12)
        engine: page.engine
    }

    // A sheet made when first asked for; it stays after that, so it closes with its transition.
    component SheetLoader: Loader {
        required property bool wanted
        active: false
        onWantedChanged: if (wanted) active = true
        Component.onCompleted: if (wanted) active = true
    }

    // The sheets: rename, speaker count, a speaker's turns, and the send-text confirmation.
    SheetLoader {
        wanted: model.renaming
        // The workspace's own rename sheet, in the kit's look.
        sourceComponent: Conversations.ConversationRenameSheet {
            objectName: "detail-rename-sheet"
            initialText: model.header.title
            visible: model.renaming
            onSave: (text) => model.rename(text)
            onCancelled: model.renaming = false
        }
    }
    SheetLoader {
        wanted: model.countShown
        sourceComponent: People.SpeakerCountSheet {
            objectName: "detail-count-sheet"
            engine: page.engine
            recordID: page.recordID
            visible: model.countShown
            onDone: model.countShown = false
        }
    }
    // The model already waits 0.2 s after the namer has closed before it names the voice whose
    // turns to show; the request follows it.
    Editing.SpeakerTurnsRequest { id: turnsRequest }
    Connections {
        target: model
        function onTurnsOfChanged() {
            if (model.turnsOf >= 0 && turnsRequest.speaker !== model.turnsOf)
                turnsRequest.show(model.turnsOf)
            else if (model.turnsOf < 0 && turnsRequest.active)
                turnsRequest.clear()
        }
    }
    Popup {
        id: turnsPopup
        objectName: "detail-turns-sheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        visible: turnsRequest.active
        closePolicy: Popup.NoAutoClose
        onClosed: { turnsRequest.clear(); model.turnsOf = -1 }
        // Dimmed behind and outlined in the dark scheme, as the kit's sheets are.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
        background: Rectangle {
            color: ConversationPalette.windowBackground
            radius: 14
            border.color: Theme.cardBorder
            border.width: Theme.dark ? 1 : 0
        }
        contentItem: Loader {
            active: turnsPopup.visible
            sourceComponent: Editing.SpeakerTurnsSheet {
                engine: page.engine
                recordID: page.recordID
                speaker: turnsRequest.speaker
                player: model.player
                onDone: { turnsRequest.clear(); model.turnsOf = -1 }
            }
        }
    }
    SheetLoader {
        wanted: model.summary.privateShown
        sourceComponent: ConfirmationSheet {
            objectName: "detail-private-sheet"
            visible: model.summary.privateShown
            title: "Отправить текст разговора?"
            message: model.summary.privateNotice
            actionTitle: "Отправить"
            destructive: false
            onAboutToShow: decided = false
            onConfirmed: model.confirmPrivate()
            onClosed: if (!decided) model.dismissPrivate()
        }
    }
}
