// The picture of an invitation shared with the text: 1200 × 630, a green gradient, the brand
// row, the line about the product, the code chip and the gift. Its colours are fixed, so it
// looks the same in either appearance.
//
//   InviteCard { code: "ANNA-42" }
import QtQuick
import Vesko.Controls

Item {
    id: card
    property string code
    /// The background is drawn: the card can be rendered from now on.
    property bool drawn: false
    width: 1200
    height: 630

    // From the top-leading corner to the bottom-trailing one.
    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            const fill = ctx.createLinearGradient(0, 0, width, height)
            fill.addColorStop(0, Qt.rgba(36 / 255, 84 / 255, 60 / 255, 1))
            fill.addColorStop(1, Qt.rgba(52 / 255, 112 / 255, 78 / 255, 1))
            ctx.fillStyle = fill
            ctx.fillRect(0, 0, width, height)
        }
        onPainted: card.drawn = true
    }

    Row {
        x: 56; y: 56
        width: parent.width - 112
        height: parent.height - 112
        spacing: 28
        Column {
            width: parent.width - gift.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 18
            Row {
                spacing: 10
                VeskoSymbolItem { width: 34; height: 34; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Vesko"; color: "white"; font.pixelSize: 30; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                text: "Диктовка и итоги созвонов на iPhone и компьютере"
                color: "white"
                opacity: 0.78
                font.pixelSize: 24
                font.weight: Font.Medium
            }
            Rectangle {
                width: chip.implicitWidth + 44
                height: chip.implicitHeight + 24
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.14)
                Row {
                    id: chip
                    anchors.centerIn: parent
                    spacing: 12
                    Text { text: "Код"; color: "white"; opacity: 0.7; font.pixelSize: 22; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: card.code
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 30
                        font.bold: true
                        font.family: "monospace"
                        font.letterSpacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
        Image {
            id: gift
            width: 330
            height: parent.height
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/vesko/engagement/InviteGift.svg"
            sourceSize.width: 660
            fillMode: Image.PreserveAspectFit
        }
    }
}
