// The label of the kit's buttons: an optional symbol, then an optional text, in one colour.
import QtQuick
import Vesko.Controls

Row {
    id: label
    property string text
    property string symbol
    property color color: Theme.primaryInk
    property font font
    property real symbolSize: font.pixelSize > 0 ? font.pixelSize + 1 : 14
    property int bounces: 0
    property bool downward: true
    property int elide: Text.ElideRight
    property real maximumTextWidth: -1

    spacing: text.length > 0 && symbol.length > 0 ? 6 : 0

    BouncingSymbol {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.symbol.length > 0
        symbol: label.symbol
        color: label.color
        size: label.symbolSize
        bounces: label.bounces
        downward: label.downward
    }
    Text {
        id: title
        anchors.verticalCenter: parent.verticalCenter
        visible: label.text.length > 0
        text: label.text
        textFormat: Text.PlainText
        color: label.color
        font: label.font
        maximumLineCount: 1
        elide: label.elide
        width: label.maximumTextWidth >= 0 ? Math.min(implicitWidth, label.maximumTextWidth) : implicitWidth
    }
}
