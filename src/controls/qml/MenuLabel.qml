// The label of a menu or popover row: the symbol's icon (18 px) and the title, 9 px apart.
// `hovered` is the row's `menuRowHovered`; the icon animates on its rising edge.
import QtQuick
import Vesko.Controls

Row {
    id: label
    property string title
    property string symbol
    property bool hovered: false
    property color color: Theme.primaryInk
    property font font
    property int bounces: 0

    spacing: symbol.length > 0 && title.length > 0 ? 9 : 0

    MenuIcon {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.symbol.length > 0
        symbol: label.symbol
        hovered: label.hovered
        size: 18
        color: label.color
        bounces: label.bounces
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.title.length > 0
        text: label.title
        textFormat: Text.PlainText
        color: label.color
        font: label.font
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
