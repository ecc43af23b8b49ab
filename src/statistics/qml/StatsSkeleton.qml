// The shimmering placeholder of a figure or block that is still loading: a rounded base in
// the hairline colour with a light band sweeping across every 1.4 s; the still base alone
// under reduced motion. Without a width it takes its container's.
import QtQuick
import Vesko.Controls

Item {
    id: skeleton
    property real radius: 6
    implicitHeight: 12
    Accessible.role: Accessible.Indicator
    Accessible.name: "Загружается"
    // A placeholder that has gone says nothing.
    Accessible.ignored: !visible

    Rectangle {
        id: base
        anchors.fill: parent
        radius: skeleton.radius
        color: Theme.cardBorder
        opacity: Theme.dark ? 0.55 : 0.5
    }
    Item {
        anchors.fill: parent
        visible: !Theme.reduceMotion
        clip: true
        Rectangle {
            id: band
            property real phase: 0
            width: Math.max(skeleton.width * 0.6, 60)
            height: parent.height
            x: phase * (skeleton.width + width) - width
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, Theme.dark ? 0.08 : 0.55) }
                GradientStop { position: 1; color: "transparent" }
            }
            NumberAnimation on phase {
                running: !Theme.reduceMotion && skeleton.visible
                from: 0; to: 1; duration: 1400; loops: Animation.Infinite
            }
        }
    }
}
