// The icon of a menu row in a `size` square: for twenty symbols ("trash", "pencil",
// "folder", ...) our own line glyph, which plays its short motion once when `hovered` turns
// true; for any other name the plain symbol at 14 px. It redraws only while a run plays.
//
//   MenuIcon { symbol: "trash"; hovered: row.menuRowHovered; size: 28 }
import QtQuick
import Vesko.Controls

Item {
    id: icon
    property string symbol
    property bool hovered: false
    property real size: 18
    property color color: Theme.primaryInk
    /// Bounces of the plain symbol (a row's hover effect).
    property int bounces: 0
    readonly property bool running: glyph.running

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    MenuGlyphItem {
        id: glyph
        anchors.fill: parent
        visible: animated
        symbol: icon.symbol
        color: icon.color
        hovered: icon.hovered
    }
    FrameAnimation {
        running: glyph.running
        onTriggered: glyph.advance()
    }
    BouncingSymbol {
        anchors.centerIn: parent
        visible: !glyph.animated
        size: 14
        symbol: icon.symbol
        color: icon.color
        bounces: icon.bounces
        downward: false
    }
}
