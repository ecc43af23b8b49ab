// The panel "Чей это голос?" that names one voice of a conversation, 340 px wide, for a popover
// of its host. Every change is one undoable edit of the engine and ends with done(); the host
// closes the panel then. showTurns() asks the host to close it and open the voice's turns.
//
//   SpeakerNamer { engine: conversations; recordID: id; speaker: 1; player: detailPlayer
//                  turnsAvailable: true; onDone: popup.close(); onShowTurns: ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

Rectangle {
    id: panel
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    /// The detail's ConversationPlayer; null: no voice preview.
    property var player: null
    /// The host offers the voice's turns (the all-turns row).
    property bool turnsAvailable: false
    signal done()
    signal showTurns()

    readonly property alias namer: namer

    SpeakerNamerModel {
        id: namer
        engine: panel.engine
        recordID: panel.recordID
        speaker: panel.speaker
        onDone: panel.done()
        onShowTurnsRequested: panel.showTurns()
    }

    width: 340
    implicitHeight: column.implicitHeight + 28
    color: Theme.popoverBackground
    radius: 12

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 2
            spacing: 12
            VoicePreviewButton {
                visible: panel.player !== null && namer.hasPreview
                player: panel.player
                turnID: namer.previewTurnID
                start: namer.previewStart
                end: namer.previewEnd
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: qsTr("Чей это голос?")
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.primaryInk
                }
                Text {
                    Layout.fillWidth: true
                    text: namer.voiceSummary
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        // The naming list.
        ColumnLayout {
            visible: !namer.merging
            spacing: 10
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Repeater {
                    model: namer.answers
                    delegate: PopoverRow {
                        id: answer
                        required property int index
                        required property string kind
                        required property string name
                        required property string initials
                        required property string caption
                        required property bool linked
                        required property string help
                        required property int paletteIndex
                        readonly property color tint: ConversationPalette.speakerColor(paletteIndex)
                        required property bool dashed
                        Layout.fillWidth: true
                        highlighted: linked
                        Accessible.name: name
                        // The caption ("из окна звонка") is read after the name.
                        Accessible.description: caption
                        HoverTip { text: answer.help; shown: answer.help.length > 0 && answer.hovered }
                        onClicked: namer.chooseAnswer(index)
                        contentItem: RowLayout {
                            spacing: 10
                            PersonAvatar {
                                initials: answer.initials
                                tint: answer.dashed ? Theme.secondaryInk : answer.tint
                                dashed: answer.dashed
                            }
                            Text {
                                Layout.fillWidth: true
                                text: answer.name
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.primaryInk
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Rectangle {
                                visible: answer.caption.length > 0
                                Layout.leftMargin: 6
                                radius: 6
                                color: Theme.accentSoft
                                implicitWidth: captionText.implicitWidth + 14
                                implicitHeight: captionText.implicitHeight + 4
                                Text {
                                    id: captionText
                                    anchors.centerIn: parent
                                    text: answer.caption
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.accentInk
                                }
                            }
                            SymbolIcon {
                                visible: answer.linked
                                symbol: "checkmark"
                                color: Theme.accentInk
                                implicitWidth: 12; implicitHeight: 12
                            }
                        }
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 38
                radius: 10
                color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.7)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 11
                    anchors.rightMargin: 11
                    spacing: 8
                    SymbolIcon { symbol: "plus"; color: Theme.secondaryInk; implicitWidth: 12; implicitHeight: 12 }
                    InputField {
                        id: field
                        objectName: "newPersonField"
                        Layout.fillWidth: true
                        boxed: false
                        font.pixelSize: 14
                        color: Theme.primaryInk
                        placeholderText: qsTr("Новый человек")
                        placeholderTextColor: Theme.secondaryInk
                        Accessible.name: placeholderText
                        text: namer.name
                        onTextEdited: namer.name = text
                        onAccepted: namer.submitName()
                    }
                }
            }
            PopoverRow {
                // Linux has no system address book: the row shows only where one exists.
                visible: namer.contactsAvailable
                Layout.fillWidth: true
                text: qsTr("Выбрать из контактов…")
                symbol: "person.crop.circle"
                onClicked: namer.chooseContact()
            }
            PopoverRow {
                visible: panel.turnsAvailable && namer.soloTurnCount > 0
                Layout.fillWidth: true
                text: namer.allTurnsTitle
                symbol: "text.bubble"
                HoverTip { text: qsTr("Проверить реплики этого голоса и перенести чужие к нужному человеку") }
                onClicked: namer.showAllTurns()
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                implicitHeight: 1
                color: Theme.cardBorder
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                Layout.bottomMargin: 2
                spacing: 0
                SymbolButton {
                    visible: namer.canMerge
                    text: qsTr("Это тот же голос, что…")
                    symbol: "arrow.triangle.merge"
                    color: Theme.accentInk
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    onClicked: namer.merging = true
                }
                Item { Layout.fillWidth: true }
                SymbolButton {
                    visible: namer.canRemoveName
                    text: qsTr("Убрать имя")
                    color: ConversationPalette.coralInk
                    font.pixelSize: 13
                    onClicked: namer.removeName()
                }
            }
        }

        // The merge list.
        ColumnLayout {
            visible: namer.merging
            spacing: 2
            Layout.fillWidth: true
            PopoverRow {
                Layout.fillWidth: true
                text: qsTr("Назад")
                symbol: "chevron.left"
                onClicked: namer.merging = false
            }
            Repeater {
                model: namer.mergeTargets
                delegate: PopoverRow {
                    id: target
                    required property int speaker
                    required property string name
                    required property string initials
                    required property int paletteIndex
                    readonly property color tint: ConversationPalette.speakerColor(paletteIndex)
                    required property bool dashed
                    Layout.fillWidth: true
                    Accessible.name: name
                    onClicked: namer.mergeInto(speaker)
                    contentItem: RowLayout {
                        spacing: 10
                        PersonAvatar { initials: target.initials; tint: target.tint; dashed: target.dashed }
                        Text {
                            Layout.fillWidth: true
                            text: target.name
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.primaryInk
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
