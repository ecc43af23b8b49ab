import QtQuick
import Vesko.Overlay

// A one-line hint; never takes clicks or hover.
Item {
    id: tip
    property string text
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: height / 2
        color: CapsulePalette.shadow
        opacity: 0.5
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: CapsulePalette.solid
        border.width: 1
        border.color: CapsulePalette.border
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: tip.text
        textFormat: Text.PlainText
        color: CapsulePalette.ink
        font.pixelSize: 11
        font.weight: Font.Medium
    }
}
