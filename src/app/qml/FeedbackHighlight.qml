// The feedback entry's attention frame: brightens and dims five times over 6 s and stays
// bright; steady under reduce motion.
import QtQuick
import Vesko.Controls

Rectangle {
    id: frame
    property bool bright: Theme.reduceMotion
    readonly property bool lit: Theme.reduceMotion || bright
    radius: 10
    color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, lit ? 0.12 : 0.04)
    border.width: 1.5
    border.color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, lit ? 0.9 : 0.3)
    Accessible.ignored: true

    SequentialAnimation on bright {
        running: !Theme.reduceMotion
        loops: 1
        PropertyAction { value: false }
        SequentialAnimation {
            loops: 3
            PropertyAction { value: true }
            PauseAnimation { duration: 1200 }
            PropertyAction { value: false }
            PauseAnimation { duration: 1200 }
        }
        PropertyAction { value: true }
    }
    Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 1200; easing.type: Easing.InOutQuad } }
    Behavior on border.color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 1200; easing.type: Easing.InOutQuad } }
}
