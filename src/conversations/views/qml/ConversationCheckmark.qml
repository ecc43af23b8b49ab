// The check mark beside a next step of a summary: an empty ring while open; a tinted disc
// with a white check drawn into it once done, and a short pop at that moment.
import QtQuick
import Vesko.Conversations
import Vesko.ConversationMotion

Item {
    id: root

    required property bool done
    property real size: 18
    property color tint: "#2f7d4a"
    property color ring: Qt.rgba(0.5, 0.5, 0.5, 0.5)
    // The accessibility setting to reduce motion: changes show at once and nothing pops.
    property bool reduceMotion: false
    property int pops: 0

    implicitWidth: size
    implicitHeight: size

    // The first value, given while the mark is made, is a look and no event.
    property bool completed: false
    Component.onCompleted: completed = true

    onDoneChanged: {
        if (!done || !completed)
            return
        ConversationCheckmarks.markChecked()
        if (!reduceMotion)
            pops += 1
    }
    onPopsChanged: pop.play()

    // Dip, overshoot, settle: a keyframe pop that always ends at rest.
    ConversationPop {
        id: pop
        style: ConversationPop.Check
        reduceMotion: root.reduceMotion
    }

    Item {
        id: mark
        width: root.size
        height: root.size
        anchors.centerIn: parent
        transformOrigin: Item.Center
        scale: pop.scale

        Rectangle {
            objectName: "ring"
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: root.ring
            // Shown while open; it goes and comes back at once.
            opacity: root.done ? 0 : 1
        }

        Rectangle {
            objectName: "disc"
            anchors.fill: parent
            radius: width / 2
            color: root.tint
            scale: root.done ? 1 : 0.3
            opacity: root.done ? 1 : 0
            Behavior on scale {
                enabled: !root.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 1.6 }
            }
            Behavior on opacity {
                enabled: !root.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
            }
        }

        Canvas {
            id: check
            objectName: "check"
            // How much of the check is drawn, from its left end.
            property real progress: root.done ? 1 : 0
            // The path fills the central square; the stroke may reach past it.
            readonly property real inset: 0.28 * root.size
            anchors.fill: parent
            antialiasing: true
            renderTarget: Canvas.Image

            Behavior on progress {
                enabled: !root.reduceMotion
                SequentialAnimation {
                    PauseAnimation { duration: root.done ? 80 : 0 }
                    NumberAnimation {
                        duration: root.done ? 220 : 100
                        easing.type: root.done ? Easing.OutQuad : Easing.InQuad
                    }
                }
            }
            onProgressChanged: requestPaint()

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (progress <= 0)
                    return
                const o = inset
                const w = width - 2 * inset, h = height - 2 * inset
                const points = [[o, o + 0.54 * h], [o + 0.37 * w, o + h - 0.08 * h], [o + w, o + 0.10 * h]]
                const first = Math.hypot(points[1][0] - points[0][0], points[1][1] - points[0][1])
                const second = Math.hypot(points[2][0] - points[1][0], points[2][1] - points[1][1])
                let left = progress * (first + second)
                ctx.lineWidth = Math.max(0.11 * root.size, 1.5)
                ctx.lineCap = "round"
                ctx.lineJoin = "round"
                ctx.miterLimit = 10
                ctx.strokeStyle = "white"
                ctx.beginPath()
                ctx.moveTo(points[0][0], points[0][1])
                const a = Math.min(1, left / first)
                ctx.lineTo(points[0][0] + a * (points[1][0] - points[0][0]), points[0][1] + a * (points[1][1] - points[0][1]))
                left -= first
                if (left > 0) {
                    const b = Math.min(1, left / second)
                    ctx.lineTo(points[1][0] + b * (points[2][0] - points[1][0]), points[1][1] + b * (points[2][1] - points[1][1]))
                }
                ctx.stroke()
            }
        }
    }
}
