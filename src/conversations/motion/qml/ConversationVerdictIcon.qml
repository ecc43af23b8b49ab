// The thumbs-up or thumbs-down of a summary's rating. Becoming chosen plays its gesture: the
// thumbs-up squashes, leaps and wiggles while six hearts fan out over it; the thumbs-down
// droops, tilts and sinks while a drop falls from it. Under reduce motion only the symbol
// changes between outline and filled.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    required property bool liked
    required property bool chosen
    property color tint: Theme.secondaryInk
    property real size: 13
    readonly property alias motion: motion

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    ConversationVerdictMotion {
        id: motion
        liked: root.liked
        size: root.size
        chosen: root.chosen
    }

    SymbolIcon {
        id: glyph
        objectName: "verdict-glyph"
        anchors.fill: parent
        symbol: (root.liked ? "hand.thumbsup" : "hand.thumbsdown") + (root.chosen ? ".fill" : "")
        color: root.tint
        transform: [
            Scale { origin.x: glyph.width / 2; origin.y: glyph.height / 2; xScale: motion.scale; yScale: motion.scale },
            // Up turns about its bottom-leading corner, down about its top-trailing one.
            Rotation { origin.x: root.liked ? 0 : glyph.width; origin.y: root.liked ? glyph.height : 0; angle: motion.angle },
            Translate { y: motion.y }
        ]
    }

    // The burst over the glyph; takes no clicks.
    Item {
        anchors.centerIn: parent
        visible: !motion.reduceMotion && motion.plays > 0
        Repeater {
            model: root.liked ? 6 : 0
            SymbolIcon {
                required property int index
                readonly property real theta: (24 * index - 150) * Math.PI / 180
                readonly property real side: (index % 2 === 0 ? 0.42 : 0.32) * root.size
                symbol: "heart.fill"
                color: root.tint
                width: side
                height: side
                x: -side / 2 + Math.cos(theta) * 1.5 * root.size * motion.thrown
                y: -side / 2 + Math.sin(theta) * 1.5 * root.size * motion.thrown
                scale: 0.2 + 0.8 * motion.thrown
                opacity: 0.95 * (1 - motion.thrown)
            }
        }
        SymbolIcon {
            readonly property real side: 0.42 * root.size
            visible: !root.liked
            symbol: "drop.fill"
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.85 * root.tint.a)
            width: side
            height: side
            x: -side / 2 + 0.42 * root.size
            y: -side / 2 + (0.05 + 1.15 * motion.thrown) * root.size
            opacity: 1 - motion.thrown
        }
    }
}
