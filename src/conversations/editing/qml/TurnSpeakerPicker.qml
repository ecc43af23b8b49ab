// Who said this turn: name its voice (a suggested person or a typed name), give only this turn
// to another voice or a new one, or open all turns of the voice.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationEditing

Column {
    id: picker
    required property ConversationDialogueModel dialogue
    required property int turnID
    signal done()
    signal showTurns(int speaker)
    readonly property alias model: pickerModel

    width: 310 - 24
    spacing: 4

    ConversationSpeakerPickerModel {
        id: pickerModel
        dialogue: picker.dialogue
        turnID: picker.turnID
        onDone: picker.done()
        onShowTurns: (speaker) => picker.showTurns(speaker)
    }

    component Section: Column {
        property string title
        property string subtitle
        padding: 4
        spacing: 1
        width: picker.width
        Text { text: parent.title; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk; elide: Text.ElideRight; width: parent.width - 8 }
        Text { visible: parent.subtitle.length > 0; text: parent.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk; width: parent.width - 8; wrapMode: Text.Wrap }
    }
    component Dot: Rectangle { width: 9; height: 9; radius: 4.5 }
    component Divider: Item {
        width: picker.width; height: 5
        Rectangle { x: 4; width: parent.width - 8; height: 1; y: 2; color: Theme.cardBorder }
    }

    Text {
        x: 4
        width: picker.width - 8
        topPadding: 4
        bottomPadding: 2
        text: pickerModel.quote
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryInk
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Column {
        visible: pickerModel.hasVoice
        width: picker.width
        spacing: 4
        Section { title: pickerModel.namingTitle; subtitle: "Имя появится во всех репликах этого голоса" }
        Repeater {
            model: pickerModel.suggestions
            PopoverRow {
                id: person
                required property var modelData
                text: person.modelData.lookalike ? person.modelData.name + ", похоже по голосу" : person.modelData.name
                width: picker.width
                contentItem: Row {
                    spacing: 10
                    Dot { anchors.verticalCenter: parent.verticalCenter; color: ConversationPalette.speakerColor(person.modelData.palette) }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: person.modelData.name; textFormat: Text.PlainText; font: person.font; color: Theme.primaryInk; elide: Text.ElideRight; width: Math.min(implicitWidth, 180) }
                    Text { anchors.verticalCenter: parent.verticalCenter; visible: person.modelData.lookalike; text: "похоже по голосу"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                }
                onClicked: pickerModel.nameVoice(person.modelData.id)
            }
        }
        Row {
            x: 4
            spacing: 8
            Rectangle {
                width: picker.width - 8 - 8 - sign.width
                height: 36
                radius: 9
                color: Qt.rgba(ConversationPalette.fieldFill.r, ConversationPalette.fieldFill.g, ConversationPalette.fieldFill.b, 0.7)
                TextInput {
                    id: nameField
                    objectName: "speakerName"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: 14
                    color: Theme.primaryInk
                    clip: true
                    text: pickerModel.name
                    onTextEdited: pickerModel.name = text
                    onAccepted: pickerModel.submitName()
                    Text { anchors.verticalCenter: parent.verticalCenter; visible: nameField.text.length === 0; text: "Имя"; font: nameField.font; color: Theme.secondaryInk }
                }
            }
            PillButton {
                id: sign
                text: "Подписать"
                prominent: true
                implicitHeight: 36
                enabled: pickerModel.canSubmit
                onClicked: pickerModel.submitName()
            }
        }
        Divider {}
    }

    Section { title: "Только эта реплика — другой голос" }
    Repeater {
        model: pickerModel.otherVoices
        PopoverRow {
            id: voice
            required property var modelData
            text: voice.modelData.name
            width: picker.width
            contentItem: Row {
                spacing: 10
                Dot { anchors.verticalCenter: parent.verticalCenter; color: ConversationPalette.speakerColor(voice.modelData.palette) }
                Text { anchors.verticalCenter: parent.verticalCenter; text: voice.modelData.name; textFormat: Text.PlainText; font: voice.font; color: Theme.primaryInk; elide: Text.ElideRight; width: Math.min(implicitWidth, 240) }
            }
            onClicked: pickerModel.reassign(voice.modelData.speaker)
        }
    }
    PopoverRow {
        width: picker.width
        text: "Новый говорящий"
        symbol: "person.badge.plus"
        onClicked: pickerModel.reassignToNewVoice()
    }
    Column {
        visible: pickerModel.offersAllTurns
        width: picker.width
        Divider {}
        PopoverRow {
            id: allTurns
            width: picker.width
            text: pickerModel.allTurnsTitle
            symbol: "text.bubble"
            HoverTip { text: "Посмотреть все реплики этого голоса и перенести несколько сразу" }
            onClicked: pickerModel.showAllTurns()
        }
    }
}
