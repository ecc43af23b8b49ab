import QtQuick
import Vesko.Overlay

// A ring that empties towards twelve o'clock as `deadline` approaches.
Canvas {
    id: ring
    property var deadline          // a Date
    property real duration: 12     // seconds
    property color healthy: CapsulePalette.accent
    property real fraction: 1
    enabled: false
    Accessible.ignored: true

    function evaluate() {
        if (!deadline) { fraction = 0; return }
        const remaining = (deadline.getTime() - Date.now()) / 1000
        const f = remaining / Math.max(duration, 0.01)
        fraction = isFinite(f) && f > 0 ? Math.min(f, 1) : 0
    }
    onFractionChanged: requestPaint()
    Component.onCompleted: evaluate()
    Timer { interval: 50; repeat: true; running: true; onTriggered: ring.evaluate() }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (fraction <= 0) return
        ctx.strokeStyle = fraction > 2 / 3 ? healthy : (fraction > 1 / 3 ? Qt.rgba(224 / 255, 166 / 255, 58 / 255, 1)
                                                                        : Qt.rgba(224 / 255, 123 / 255, 87 / 255, 1))
        ctx.lineWidth = 1.6
        ctx.lineCap = "round"
        const r = Math.min(width, height) / 2 - 1 - 0.8
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + fraction * 2 * Math.PI, false)
        ctx.stroke()
    }
}
