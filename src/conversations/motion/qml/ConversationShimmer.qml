// A text with a soft band of light passing over its glyphs again and again while active
// (the draft dialogue while a conversation is processed).
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

ConversationShimmerText {
    id: root

    required property string shimmerText
    property bool active: true

    text: shimmerText
    color: Theme.primaryInk
    font.pixelSize: 13
    band: motion.visible
    phase: motion.phase
    Accessible.name: shimmerText

    ConversationShimmerMotion {
        id: motion
        active: root.active && root.visible
    }
}
