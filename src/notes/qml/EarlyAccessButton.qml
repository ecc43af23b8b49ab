// The full-width button of the early-access cards: filled with `ink` (lighter while hovered)
// when primary, else the tile with a faint outline (tinted while hovered). No tooltip.
import QtQuick
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: button
    required property string title
    required property bool primary
    required property AcquisitionCardPalette cardPalette
    implicitHeight: Math.max(32, label.implicitHeight + 14)
    implicitWidth: label.implicitWidth + 28
    Accessible.name: title
    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            readonly property color ink: button.cardPalette.ink
            color: button.primary ? Qt.rgba(ink.r, ink.g, ink.b, button.hovered ? 0.88 : 1)
                                  : button.hovered ? Qt.rgba(ink.r, ink.g, ink.b, 0.08) : button.cardPalette.tile
            border.width: button.primary ? 0 : 1
            border.color: Qt.rgba(ink.r, ink.g, ink.b, 0.14)
            FocusRing { control: button; shapeRadius: 10; outset: 3; ringColor: button.cardPalette.focus }
        }
        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 28)
            horizontalAlignment: Text.AlignHCenter
            text: button.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.primary ? button.cardPalette.fill : button.cardPalette.text
        }
    }
}
