// The streak's flame badge: its level grows with the streak (outline at 0, then filled flames
// of growing size, a warm gradient from 30 days, a glow at 100); it swells while a milestone
// is celebrated. Hidden from accessibility: the card's texts carry the streak.
import QtQuick
import Vesko.Controls

Item {
    id: flame
    required property int level
    required property string symbol
    required property int symbolSize
    required property bool revealed
    required property bool celebrating
    implicitWidth: 36
    implicitHeight: 38
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: flame.level === 0 ? Theme.controlFill
                                 : Qt.rgba(Theme.warmOrange.r, Theme.warmOrange.g, Theme.warmOrange.b,
                                           flame.celebrating ? 0.32 : 0.10 + 0.03 * flame.level)
    }
    Rectangle {
        // The glow behind the symbol.
        anchors.centerIn: parent
        width: flame.symbolSize + (flame.celebrating ? 16 : 10)
        height: width
        radius: width / 2
        color: Theme.warmOrange
        opacity: flame.level === 5 || flame.celebrating ? 0.28 : 0
    }
    SymbolIcon {
        id: icon
        anchors.centerIn: parent
        width: flame.symbolSize
        height: flame.symbolSize
        symbol: flame.symbol
        color: flame.level === 0 ? Theme.secondaryInk
             : flame.level >= 4 ? Theme.warmOrange
             : Qt.rgba(Theme.warmOrange.r, Theme.warmOrange.g, Theme.warmOrange.b, flame.level === 1 ? 0.6 : flame.level === 2 ? 0.8 : 1)
        scale: !flame.revealed ? 0.6 : flame.celebrating ? 1.18 : 1
        opacity: flame.revealed ? 1 : 0.5
        Behavior on scale { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 0.35 } }
        Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 300 } }
    }
}
