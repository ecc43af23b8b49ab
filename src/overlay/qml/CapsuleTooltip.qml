import QtQuick
import Vesko.Overlay

// A one-line hint, wrapped onto more lines where it is wider than `maximumWidth`; never takes
// clicks or hover.
Item {
    id: tip
    property string text
    property real maximumWidth: Number.POSITIVE_INFINITY
    /// Read out as a static text (a notice rather than a button's hint).
    property bool announced: false
    implicitWidth: Math.min(label.implicitWidth + 20, maximumWidth)
    implicitHeight: label.height + 12
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: Math.min(height / 2, 11)
        color: CapsulePalette.shadow
        opacity: 0.5
    }
    Rectangle {
        anchors.fill: parent
        radius: Math.min(height / 2, 11)
        color: CapsulePalette.solid
        border.width: 1
        border.color: CapsulePalette.border
    }
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, tip.maximumWidth - 20)
        text: tip.text
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        color: CapsulePalette.ink
        font.pixelSize: 11
        font.weight: Font.Medium
        Accessible.role: Accessible.StaticText
        Accessible.name: tip.text
        Accessible.ignored: !tip.announced
    }
}
