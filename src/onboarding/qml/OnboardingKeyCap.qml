// The hotkey as a key cap: ink on the tile colour with a hard shadow, white on green and 2 pt
// lower while pressed.
import QtQuick

Item {
    id: cap
    required property string label
    required property bool pressed
    implicitWidth: face.width
    implicitHeight: 30
    Accessible.ignored: true

    Rectangle {
        width: face.width; height: face.height; radius: 7
        y: 2
        color: Qt.rgba(0, 0, 0, 0.18)
        visible: !cap.pressed
    }
    Rectangle {
        id: face
        width: text.implicitWidth + 20
        height: 28
        radius: 7
        y: cap.pressed ? 2 : 0
        color: cap.pressed ? BetaPalette.green : BetaPalette.line
        Behavior on y { SpringAnimation { spring: 6; damping: 0.7 } }
        Text {
            id: text
            anchors.centerIn: parent
            text: cap.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: cap.pressed ? "white" : BetaPalette.ink
        }
    }
}
