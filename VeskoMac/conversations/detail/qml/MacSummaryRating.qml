// "Итоги полезны?" with the two thumbs, and the reasons after a not-useful rating.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

ColumnLayout {
    id: rating
    required property MacConversationDetail detail
    objectName: "summary-rating"
    spacing: 8

    RowLayout {
        spacing: 6
        Text { text: rating.detail.ratingPrompt; font.pixelSize: 13; color: Theme.secondaryInk }
        Repeater {
            model: [true, false]
            delegate: AbstractButton {
                id: thumb
                required property bool modelData
                readonly property bool selected: rating.detail.liked !== undefined && rating.detail.liked === modelData
                readonly property color tint: !selected ? Theme.secondaryInk : modelData ? ConversationPalette.accentGreenText : ConversationPalette.slateInk
                implicitWidth: 30
                implicitHeight: 28
                ToolTip.visible: hovered
                ToolTip.text: modelData ? "Полезные итоги" : "Бесполезные итоги"
                Accessible.name: modelData ? "Итоги полезны" : "Итоги бесполезны"
                Accessible.selected: selected
                onClicked: rating.detail.rate(modelData)
                background: Rectangle {
                    radius: height / 2
                    color: !thumb.selected ? ConversationPalette.neutralFill
                         : thumb.modelData ? Qt.rgba(ConversationPalette.summaryTint.r, ConversationPalette.summaryTint.g, ConversationPalette.summaryTint.b, 0.12)
                         : Qt.rgba(ConversationPalette.slateInk.r, ConversationPalette.slateInk.g, ConversationPalette.slateInk.b, 0.16)
                }
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        implicitWidth: 13; implicitHeight: 13
                        symbol: (thumb.modelData ? "hand.thumbsup" : "hand.thumbsdown") + (thumb.selected ? ".fill" : "")
                        color: thumb.tint
                    }
                }
            }
        }
    }
    Flow {
        visible: rating.detail.liked === false
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: [{ value: "inaccurate", title: "Неточно" }, { value: "general", title: "Слишком общее" }, { value: "missing", title: "Пропущено важное" }]
            delegate: AbstractButton {
                id: reason
                required property var modelData
                readonly property bool selected: rating.detail.feedbackReason === modelData.value
                implicitHeight: 28
                implicitWidth: reasonText.implicitWidth + 20
                Accessible.selected: selected
                onClicked: rating.detail.rateReason(modelData.value)
                background: Rectangle {
                    radius: 10
                    color: Qt.rgba(ConversationPalette.accentGreenText.r, ConversationPalette.accentGreenText.g, ConversationPalette.accentGreenText.b, reason.selected ? 0.16 : 0.05)
                }
                contentItem: Text {
                    id: reasonText
                    text: reason.modelData.title
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: reason.selected ? ConversationPalette.accentGreenText : Theme.secondaryInk
                }
            }
        }
    }
}
