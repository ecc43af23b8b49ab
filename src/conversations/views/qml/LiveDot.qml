// The dot of a live recording: 10 px, a warm radial gradient; a pulsing dot breathes between
// scale 1 and 1.18 (0.9 s each way) unless motion is reduced.
import QtQuick
import Vesko.Controls

Item {
    id: dot
    property bool pulsing: false
    width: 10
    height: 10
    Accessible.ignored: true

    Canvas {
        id: disc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const g = ctx.createRadialGradient(width * 0.35, height * 0.30, 0, width * 0.35, height * 0.30, 6)
            g.addColorStop(0, Qt.rgba(248 / 255, 189 / 255, 163 / 255, 1))
            g.addColorStop(0.5, Qt.rgba(224 / 255, 123 / 255, 87 / 255, 1))
            g.addColorStop(1, Qt.rgba(180 / 255, 86 / 255, 58 / 255, 1))
            ctx.fillStyle = g
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
            ctx.fill()
        }
        SequentialAnimation on scale {
            running: dot.pulsing && !Theme.reduceMotion && dot.visible
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 1.18; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.18; to: 1; duration: 900; easing.type: Easing.InOutQuad }
            onRunningChanged: if (!running) disc.scale = 1
        }
    }
}
