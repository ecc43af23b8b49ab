// The round symbol badge of the early-access cards: the symbol in `ink` on a circle of `ink`
// at 12 %, 30 by 30; not read by assistive technologies.
import QtQuick
import Vesko.Controls

Rectangle {
    id: badge
    required property string symbol
    required property AcquisitionCardPalette cardPalette
    width: 30
    height: 30
    radius: 15
    color: Qt.rgba(cardPalette.ink.r, cardPalette.ink.g, cardPalette.ink.b, 0.12)
    Accessible.ignored: true
    SymbolIcon {
        anchors.centerIn: parent
        width: 14
        height: 14
        symbol: badge.symbol
        color: badge.cardPalette.ink
    }
}
