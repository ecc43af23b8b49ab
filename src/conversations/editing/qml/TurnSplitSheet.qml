// Splits a turn in two: click the word from which another person speaks, then pick who that
// person is. One edit "Реплика разделена"; the sheet closes in every case.
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing

FocusScope {
    id: sheet
    required property ConversationDialogueModel dialogue
    required property int turnID
    signal done()
    readonly property alias model: splitModel

    implicitWidth: 480
    implicitHeight: content.implicitHeight + 48
    width: Math.min(480, parent && parent.Window.window ? parent.Window.window.width - 40 : 480)
    focus: true
    Keys.onEscapePressed: sheet.done()

    ConversationSplitSheetModel {
        id: splitModel
        dialogue: sheet.dialogue
        turnID: sheet.turnID
        onDone: sheet.done()
    }

    Column {
        id: content
        x: 24; y: 24
        width: sheet.width - 48
        spacing: 16

        Row {
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 12
                color: Theme.accentSoft
                SymbolIcon { anchors.centerIn: parent; width: 17; height: 17; symbol: "scissors"; color: Theme.accentInk }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Разделить реплику"
                textFormat: Text.PlainText
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            width: content.width
            text: splitModel.instruction
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryInk
            wrapMode: Text.Wrap
        }
        FlowLayout {
            objectName: "wordChips"
            width: content.width
            spacing: 6
            Repeater {
                model: splitModel.words
                Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    readonly property bool lit: splitModel.cut >= 0 && index >= splitModel.cut
                    implicitWidth: word.implicitWidth + 16
                    implicitHeight: word.implicitHeight + 10
                    radius: 7
                    color: lit ? Theme.accentGreen : ConversationPalette.fieldFill
                    opacity: index === 0 ? 0.6 : 1
                    Text {
                        id: word
                        anchors.centerIn: parent
                        text: chip.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: chip.lit ? "white" : Theme.primaryInk
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: chip.index > 0
                        onClicked: splitModel.chooseWord(chip.index)
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                }
            }
        }
        Column {
            visible: splitModel.cut >= 0
            width: content.width
            spacing: 2
            Repeater {
                model: splitModel.candidates
                PopoverRow {
                    id: candidate
                    required property var modelData
                    text: candidate.modelData.name
                    width: content.width
                    contentItem: Row {
                        spacing: 10
                        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 9; height: 9; radius: 4.5; color: ConversationPalette.speakerColor(candidate.modelData.palette) }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: candidate.modelData.name; textFormat: Text.PlainText; font: candidate.font; color: Theme.primaryInk }
                    }
                    onClicked: splitModel.split(candidate.modelData.speaker)
                }
            }
            PopoverRow {
                width: content.width
                text: "Новый говорящий"
                symbol: "person.badge.plus"
                onClicked: splitModel.splitToNewVoice()
            }
        }
        Item {
            width: content.width
            height: cancel.implicitHeight
            PillButton {
                id: cancel
                anchors.right: parent.right
                text: "Отмена"
                implicitHeight: 36
                onClicked: sheet.done()
            }
        }
    }
}
