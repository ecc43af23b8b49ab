// The questions about a conversation: the pending card while an answer is prepared, then the
// answers newest first with their moments; the right button copies an answer or deletes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

ColumnLayout {
    id: block
    required property ConversationDetail detail
    required property ConversationSummaryModel summary
    objectName: "summary-questions"
    spacing: 10

    // One menu for every answer card, made on the first secondary click: it acts on the
    // page's open question menu.
    Loader {
        id: menu
        active: false
        function popup(question) {
            active = true
            item.question = question
            block.detail.questionMenu = question
            item.popup()
        }
        sourceComponent: PopoverMenu {
            id: questionMenu
            property string question
            onClosed: if (block.detail.questionMenu === question) block.detail.questionMenu = ""
            PopoverMenuItem { text: "Скопировать ответ"; symbol: "doc.on.doc"; onTriggered: block.detail.copyAnswer(questionMenu.question) }
            PopoverMenuItem { text: "Удалить вопрос"; symbol: "trash"; destructive: true; onTriggered: block.detail.deleteQuestion(questionMenu.question) }
        }
    }

    Text { text: "Вопросы"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk }

    component Card: Rectangle {
        default property alias content: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 28
        radius: 14
        color: Qt.rgba(ConversationPalette.neutralFill.r, ConversationPalette.neutralFill.g, ConversationPalette.neutralFill.b, 0.75)
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            spacing: 8
        }
    }

    Card {
        objectName: "question-pending"
        visible: block.summary.pendingQuestion !== ""
        Text {
            Layout.fillWidth: true
            text: block.summary.pendingQuestion
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryInk
        }
        RowLayout {
            spacing: 8
            Spinner { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
            Text { text: "Ищу ответ в разговоре…"; font.pixelSize: 18; color: Theme.primaryInk }
        }
    }
    Repeater {
        model: block.summary.questions
        delegate: Card {
            id: card
            required property var modelData
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup(card.modelData.id)
            }
            Text {
                Layout.fillWidth: true
                text: card.modelData.question
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
            ButtonLabel {
                visible: card.modelData.outdated
                text: "Диалог изменился после ответа"
                symbol: "arrow.clockwise"
                font.pixelSize: 12
                color: Theme.secondaryInk
            }
            TextEdit {
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: card.modelData.answer
                font.pixelSize: 18
                color: card.modelData.notFound ? Theme.secondaryInk : Theme.primaryInk
            }
            Flow {
                visible: card.modelData.moments.length > 0
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: card.modelData.moments
                    delegate: AbstractButton {
                        id: moment
                        required property var modelData
                        implicitHeight: 26
                        implicitWidth: momentLabel.implicitWidth + 18
                        HoverTip { text: "Открыть диалог на этом месте" }
                        onClicked: block.detail.openDialogue(modelData.moment)
                        background: Rectangle { radius: height / 2; color: Qt.rgba(ConversationPalette.summaryTint.r, ConversationPalette.summaryTint.g, ConversationPalette.summaryTint.b, 0.12) }
                        contentItem: ButtonLabel {
                            id: momentLabel
                            text: moment.modelData.text
                            symbol: "play.fill"
                            symbolSize: 8.5
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: ConversationPalette.accentGreenText
                        }
                    }
                }
            }
        }
    }
}
