// The numbered step disc that turns into a green check mark; turning done sends one pulse ring
// outwards (not with reduced motion).
import QtQuick
import Vesko.Controls

Item {
    id: badge
    required property int number
    required property bool done
    property bool reduceMotion: Theme.reduceMotion
    property real ring: 1
    implicitWidth: 26
    implicitHeight: 26
    Accessible.ignored: true

    onDoneChanged: {
        if (!done || reduceMotion)
            return
        pulse.stop()
        badge.ring = 1
        pulse.start()
    }
    NumberAnimation { id: pulse; target: badge; property: "ring"; from: 1; to: 2; duration: 700; easing.type: Easing.OutQuad }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: BetaPalette.green
        scale: badge.ring
        opacity: badge.ring < 2 ? (2 - badge.ring) * 0.7 : 0
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: badge.done ? BetaPalette.green : BetaPalette.line
        scale: badge.done && badge.ring < 1.5 ? 1.12 : 1
        Behavior on scale { enabled: !badge.reduceMotion; SpringAnimation { spring: 4; damping: 0.55 } }

        SymbolIcon {
            anchors.centerIn: parent
            width: 12; height: 12
            symbol: "checkmark"
            color: "white"
            opacity: badge.done ? 1 : 0
            scale: badge.done ? 1 : 0.3
            Behavior on opacity { enabled: !badge.reduceMotion; NumberAnimation { duration: 200 } }
            Behavior on scale { enabled: !badge.reduceMotion; NumberAnimation { duration: 200 } }
        }
        Text {
            anchors.centerIn: parent
            visible: !badge.done
            text: badge.number
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: BetaPalette.muted
        }
    }
}
