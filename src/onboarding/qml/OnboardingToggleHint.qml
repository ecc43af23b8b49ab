// A picture of Vesko's switch in the system's accessibility list, flipping every 1.4 s in step
// with the wall clock (always on with reduced motion).
import QtQuick
import Vesko.Controls

Rectangle {
    id: hint
    property bool reduceMotion: Theme.reduceMotion
    property bool on: true
    implicitWidth: 200
    implicitHeight: 30
    radius: 8
    color: BetaPalette.paper
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.08)
    Accessible.ignored: true

    function update() {
        // Periods of 1.4 s since 1 January 2001, odd ones on.
        const reference = Date.UTC(2001, 0, 1)
        hint.on = hint.reduceMotion || Math.floor((Date.now() - reference) / 1400) % 2 === 1
    }
    Component.onCompleted: update()
    Timer { interval: 1400; repeat: true; running: hint.visible && !hint.reduceMotion; onTriggered: hint.update() }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        SidebarLogo { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Vesko"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: BetaPalette.ink
        }
    }
    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 30; height: 18; radius: 9
        color: hint.on ? BetaPalette.green : BetaPalette.line
        Rectangle {
            width: 14; height: 14; radius: 7
            y: 2
            x: hint.on ? parent.width - width - 2 : 2
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.2)
            Behavior on x { enabled: !hint.reduceMotion; SpringAnimation { spring: 5; damping: 0.75 } }
        }
    }
}
