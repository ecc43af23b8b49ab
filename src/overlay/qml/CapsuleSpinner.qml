import QtQuick
import Vesko.Overlay

// A 15-pt indeterminate ring; its angle depends only on the clock (315° a second).
Item {
    id: spinner
    property color color: CapsulePalette.accent
    property bool reduceMotion: false
    width: 15
    height: 15
    Accessible.ignored: true

    function angle() {
        const t = Date.now() / 1000 - 978307200 // seconds since 2001
        return reduceMotion ? 0 : (t * 315) % 360
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2.2
        border.color: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.22)
    }
    Canvas {
        id: arc
        anchors.fill: parent
        rotation: spinner.angle()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = spinner.color
            ctx.lineWidth = 2.2
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 1.1, -Math.PI / 2, -Math.PI / 2 + 0.36 * 2 * Math.PI, false)
            ctx.stroke()
        }
    }
    Timer {
        interval: 16; repeat: true
        running: spinner.visible && !spinner.reduceMotion
        onTriggered: arc.rotation = spinner.angle()
    }
}
