// The light behind a dialogue turn when its speaker has just been named: after the delay the
// tint rises to 0.2, holds and fades out. Place it behind the row's content (anchors.fill).
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Rectangle {
    id: root

    /// The naming announcement's identifier; empty: no wave.
    required property string trigger
    property real delay: 0
    property color tint: "transparent"
    property real cornerRadius: 12

    radius: cornerRadius
    color: tint
    opacity: 0.2 * motion.level
    Accessible.ignored: true

    ConversationNameWaveMotion {
        id: motion
        trigger: root.trigger
        delay: root.delay
    }
    Component.onCompleted: motion.appear()
    Component.onDestruction: motion.disappear()
}
