// The ask block under the summary: suggested questions before the first one, then the ask
// field with its send button. A question the model refused stays in the field.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

ColumnLayout {
    id: bar
    required property ConversationDetail detail
    required property ConversationSummaryModel summary
    objectName: "summary-ask"
    spacing: 10
    Component.onCompleted: detail.restoreUnanswered()

    Flow {
        visible: bar.summary.suggestionsShown
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: bar.summary.suggestions
            delegate: AbstractButton {
                id: suggestion
                required property string modelData
                implicitHeight: 28
                implicitWidth: suggestionText.implicitWidth + 22
                Accessible.name: modelData
                onClicked: bar.detail.askSuggestion(modelData)
                background: Rectangle {
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.14)
                    FocusRing { control: suggestion; shapeRadius: height / 2; outset: 2 }
                }
                contentItem: Text {
                    id: suggestionText
                    text: suggestion.modelData
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 46
        radius: height / 2
        color: ConversationPalette.popoverSurface
        border.width: 1
        border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.14)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 6
            spacing: 8
            SymbolIcon { symbol: "sparkles"; implicitWidth: 13; implicitHeight: 13; color: ConversationPalette.accentGreenText }
            InputField {
                id: field
                objectName: "ask-field"
                Layout.fillWidth: true
                placeholderText: "Спросить про разговор"
                boxed: false
                font.pixelSize: 16
                color: Theme.primaryInk
                text: bar.detail.question
                onTextEdited: bar.detail.question = text
                onAccepted: bar.detail.submitQuestion()
            }
            AbstractButton {
                id: send
                objectName: "ask-send"
                Accessible.name: "Спросить"
                // Disabled until there is a question: no Tab stop then, as the kit's buttons.
                focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
                Accessible.focusable: enabled
                implicitWidth: 32
                implicitHeight: 32
                enabled: bar.summary.sendEnabled
                opacity: enabled ? 1 : 0.45
                HoverTip { text: "Спросить" }
                onClicked: bar.detail.submitQuestion()
                background: Rectangle {
                    radius: 16
                    color: ConversationPalette.summaryTint
                    FocusRing { control: send; shapeRadius: 16; outset: 2 }
                }
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; symbol: "arrow.up"; implicitWidth: 13; implicitHeight: 13; color: "white" }
                }
            }
        }
    }
}
