// A pair of cartoon eyes beside a status text: the pupils glance right, ahead and left and
// the eyes blink every third beat. `look` fixes the gaze. Hidden from accessibility.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    property real size: 16
    /// A fixed gaze (−1 … 1); undefined: the eyes wander.
    property var look: undefined
    property color ink: Theme.primaryInk
    readonly property alias motion: motion

    implicitWidth: 2.22 * size
    implicitHeight: size
    Accessible.ignored: true

    ConversationEyesMotion {
        id: motion
        look: root.look
    }
    ConversationEyesItem {
        anchors.fill: parent
        size: root.size
        gaze: motion.gaze
        open: motion.open
        ink: root.ink
    }
    Component.onCompleted: if (visible) motion.appear()
    Component.onDestruction: motion.disappear()
    onVisibleChanged: visible ? motion.appear() : motion.disappear()
}
