// A voice's round avatar with its initials, from which rings keep spreading like sound: a new
// ring leaves every 0.9 s. Under reduce motion only the avatar shows.
import QtQuick
import Vesko.Controls

Item {
    id: root

    required property string initials
    property color tint: Theme.accentGreen
    property real size: 42
    property bool reduceMotion: Theme.reduceMotion

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Repeater {
        model: root.reduceMotion ? 0 : 2
        Rectangle {
            id: ring
            required property int index
            anchors.centerIn: parent
            width: root.size
            height: root.size
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.55)
            opacity: 0.9
            SequentialAnimation {
                running: root.visible
                PauseAnimation { duration: 900 * ring.index }
                ParallelAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: ring; property: "scale"; from: 1; to: 1.75; duration: 1800; easing.type: Easing.OutQuad }
                    NumberAnimation { target: ring; property: "opacity"; from: 0.9; to: 0; duration: 1800; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.tint
        Text {
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.initials
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 0.38 * root.size
            font.bold: true
            font.family: Theme.roundedFamily
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 0.6 * 0.38 * root.size
        }
    }
}
