// A link row of the early-access cards: symbol, title, a gap and a trailing arrow on the
// tile, tinted while hovered; the whole row, gaps included, takes the click. Tooltip
// "Открыть в Telegram".
import QtQuick
import QtQuick.Controls
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: link
    required property string title
    required property string symbol
    required property string trailing
    required property AcquisitionCardPalette cardPalette
    implicitHeight: Math.max(36, row.implicitHeight + 16)
    implicitWidth: row.implicitWidth + 24
    Accessible.name: title
    HoverTip { text: "Открыть в Telegram" }
    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: link.hovered ? Qt.rgba(link.cardPalette.ink.r, link.cardPalette.ink.g, link.cardPalette.ink.b, 0.08) : link.cardPalette.tile
            border.width: 1
            border.color: Qt.rgba(link.cardPalette.ink.r, link.cardPalette.ink.g, link.cardPalette.ink.b, 0.1)
            FocusRing { control: link; shapeRadius: 10; outset: 3; ringColor: link.cardPalette.focus }
        }
        Row {
            id: row
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Item {
                width: 20
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon { anchors.centerIn: parent; width: 15; height: 15; symbol: link.symbol; color: link.cardPalette.ink }
            }
            Text {
                width: Math.max(0, row.width - 20 - 12 - 3 * row.spacing - 8)
                anchors.verticalCenter: parent.verticalCenter
                text: link.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: link.cardPalette.text
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                symbol: link.trailing
                color: link.cardPalette.secondary
            }
        }
    }
}
