// The key cap beside the introduction story: "Ctrl", pressed (green on mint, 2 points lower,
// a small shadow) while the story listens, dimmed while that is only its demonstration.
import QtQuick

Item {
    id: root

    property bool holdVisual: false
    property bool holdIsDemo: false

    implicitWidth: 58
    implicitHeight: 47
    Accessible.ignored: true
    opacity: holdIsDemo ? 0.75 : 1

    // The drop shadow: black at 0.18, tight when pressed, soft and 3 lower when up.
    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property real spread: (root.holdVisual ? 1 : 4) * (index + 1) / 3
            x: -spread / 2
            y: cap.y + (root.holdVisual ? 0 : 3) - spread / 2
            width: 58 + spread
            height: 44 + spread
            radius: 9 + spread / 2
            color: Qt.rgba(0, 0, 0, 0.18 / 3)
            Behavior on y { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }
        }
    }
    Rectangle {
        id: cap
        objectName: "cap"
        width: 58
        height: 44
        y: root.holdVisual ? 2 : 0
        radius: 9
        color: root.holdVisual ? Qt.rgba(200 / 255, 240 / 255, 216 / 255, 1) : "white"
        Behavior on y { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }
        Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.OutQuad } }
        Text {
            objectName: "label"
            anchors.centerIn: parent
            text: "Ctrl"
            font.pixelSize: 20
            font.weight: Font.Medium
            color: root.holdVisual ? Qt.rgba(61 / 255, 138 / 255, 90 / 255, 1) : Qt.rgba(26 / 255, 25 / 255, 24 / 255, 1)
            Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.OutQuad } }
        }
    }
}
