// "Итоги полезны?" with the two thumbs, and the reasons after a not-useful rating.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.ConversationMotion

ColumnLayout {
    id: rating
    required property ConversationDetail detail
    required property ConversationSummaryModel summary
    objectName: "summary-rating"
    spacing: 8

    RowLayout {
        spacing: 6
        Text { text: rating.summary.ratingPrompt; font.pixelSize: 13; color: Theme.secondaryInk }
        Repeater {
            model: [true, false]
            delegate: AbstractButton {
                id: thumb
                required property bool modelData
                readonly property bool selected: rating.summary.liked !== undefined && rating.summary.liked === modelData
                readonly property color tint: !selected ? Theme.secondaryInk : modelData ? ConversationPalette.accentGreenText : ConversationPalette.slateInk
                implicitWidth: 30
                implicitHeight: 28
                HoverTip { text: thumb.modelData ? "Полезные итоги" : "Бесполезные итоги" }
                Accessible.name: modelData ? "Итоги полезны" : "Итоги бесполезны"
                Accessible.selected: selected
                onClicked: rating.detail.rate(modelData)
                background: Rectangle {
                    radius: height / 2
                    color: !thumb.selected ? ConversationPalette.neutralFill
                         : thumb.modelData ? Qt.rgba(ConversationPalette.summaryTint.r, ConversationPalette.summaryTint.g, ConversationPalette.summaryTint.b, 0.12)
                         : Qt.rgba(ConversationPalette.slateInk.r, ConversationPalette.slateInk.g, ConversationPalette.slateInk.b, 0.16)
                    FocusRing { control: thumb; shapeRadius: height / 2; outset: 2 }
                }
                contentItem: Item {
                    ConversationVerdictIcon {
                        objectName: thumb.modelData ? "verdict-up" : "verdict-down"
                        anchors.centerIn: parent
                        liked: thumb.modelData
                        chosen: thumb.selected
                        tint: thumb.tint
                        size: 13
                    }
                }
            }
        }
    }
    ConversationFeedbackReasons {
        objectName: "summary-rating-reasons"
        visible: rating.summary.liked === false
        Layout.fillWidth: true
        selected: rating.summary.feedbackReason
        tint: ConversationPalette.accentGreenText
        onChoose: (raw) => rating.detail.rateReason(raw)
    }
}
