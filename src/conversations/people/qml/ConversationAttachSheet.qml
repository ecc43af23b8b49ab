// The sheet "Добавить разговор", 500 × 560: for a folder, tick conversations outside it and add
// them in one step; for a person, choose a finished conversation, hear each voice's sample and
// link the voice that is this person. It plays its samples on its own player and closes
// itself when its work is done (done()).
//
//   ConversationAttachSheet { engine: conversations; folderID: folder }        // or personID
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

T.Popup {
    id: sheet
    required property Conversations.ConversationsEngine engine
    property string folderID: ""
    property string personID: ""
    signal done()
    readonly property alias attach: attach

    ConversationAttachSheetModel {
        id: attach
        engine: sheet.engine
        folderID: sheet.folderID
        personID: sheet.personID
        onDone: sheet.close()
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 500
    height: 560
    padding: 24
    onClosed: { attach.close(); sheet.done() }
    // The search is what the sheet asks first: it opens with the focus there.
    onOpened: if (search.visible) search.forceActiveFocus(Qt.PopupFocusReason)
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("Добавить разговор")
                font.family: Theme.roundedFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
            Item { Layout.fillWidth: true }
            ActionButton { text: qsTr("Закрыть"); onClicked: sheet.close() }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 12
                // The conversation list.
                ColumnLayout {
                    visible: !attach.showsVoices
                    Layout.fillWidth: true
                    spacing: 12
                    InputField {
                        id: search
                        Layout.fillWidth: true
                        placeholderText: qsTr("Найти разговор")
                        text: attach.query
                        onTextEdited: attach.query = text
                    }
                    Repeater {
                        model: attach.conversations
                        delegate: SymbolButton {
                            id: conversationRow
                            required property string recordID
                            required property string title
                            required property string dateLabel
                            required property bool ticked
                            Layout.fillWidth: true
                            Accessible.name: title
                            onClicked: attach.activate(recordID)
                            contentItem: RowLayout {
                                spacing: 8
                                ColumnLayout {
                                    Layout.margins: 12
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text { text: conversationRow.title; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.primaryInk; elide: Text.ElideRight; Layout.fillWidth: true }
                                    Text { text: conversationRow.dateLabel; font.pixelSize: 12; color: Theme.secondaryInk }
                                }
                                SymbolIcon {
                                    visible: !attach.forPerson
                                    Layout.rightMargin: 12
                                    implicitWidth: 16; implicitHeight: 16
                                    symbol: conversationRow.ticked ? "checkmark.circle.fill" : "circle"
                                    color: conversationRow.ticked ? Theme.accentInk : Theme.secondaryInk
                                }
                            }
                        }
                    }
                    Text {
                        visible: attach.conversations.count === 0
                        text: qsTr("Ничего не нашлось. Попробуй другое название.")
                        font.pixelSize: 13
                        color: Theme.secondaryInk
                    }
                }
                // The voice chooser.
                ColumnLayout {
                    visible: attach.showsVoices
                    Layout.fillWidth: true
                    spacing: 12
                    ActionButton { text: qsTr("Другой разговор"); onClicked: attach.back() }
                    Text {
                        Layout.fillWidth: true
                        text: attach.voicesTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.primaryInk
                        wrapMode: Text.WordWrap
                    }
                    Repeater {
                        model: attach.voices
                        delegate: Rectangle {
                            id: voiceCard
                            required property int speaker
                            required property string name
                            required property bool chosen
                            required property string sample
                            required property bool hasSample
                            required property bool playing
                            Layout.fillWidth: true
                            implicitHeight: cardColumn.implicitHeight + 20
                            radius: 12
                            color: Theme.cardFill
                            ColumnLayout {
                                id: cardColumn
                                anchors.fill: parent
                                anchors.margins: 10
                                spacing: 6
                                SymbolButton {
                                    Layout.fillWidth: true
                                    Accessible.name: voiceCard.name
                                    Accessible.selected: voiceCard.chosen
                                    onClicked: attach.chooseVoice(voiceCard.speaker)
                                    contentItem: RowLayout {
                                        Text { Layout.margins: 10; Layout.fillWidth: true; text: voiceCard.name; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.primaryInk }
                                        SymbolIcon {
                                            Layout.rightMargin: 10
                                            implicitWidth: 16; implicitHeight: 16
                                            symbol: voiceCard.chosen ? "checkmark.circle.fill" : "circle"
                                            color: voiceCard.chosen ? Theme.accentInk : Theme.secondaryInk
                                        }
                                    }
                                }
                                Text {
                                    visible: voiceCard.hasSample
                                    Layout.fillWidth: true
                                    text: voiceCard.sample
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: Theme.secondaryInk
                                    wrapMode: Text.WordWrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                }
                                ActionButton {
                                    visible: voiceCard.hasSample && attach.playerReady
                                    text: voiceCard.playing ? qsTr("Остановить") : qsTr("Прослушать голос")
                                    onClicked: attach.toggleSample(voiceCard.speaker)
                                }
                            }
                        }
                    }
                    Text {
                        visible: !attach.playerReady
                        Layout.fillWidth: true
                        text: attach.audioNote
                        font.pixelSize: 12
                        color: Theme.secondaryInk
                        wrapMode: Text.WordWrap
                    }
                    ActionButton {
                        visible: attach.voice >= 0
                        primary: true
                        text: attach.linkTitle
                        onClicked: attach.link()
                    }
                }
                Text {
                    visible: attach.playerError.length > 0
                    text: attach.playerError
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
            }
        }
        ActionButton {
            visible: !attach.forPerson
            primary: true
            enabled: attach.selectedCount > 0
            text: attach.addTitle
            onClicked: attach.addToFolder()
        }
    }
}
