// The busy indicator of every view: a thin ring with a turning arc in the secondary ink (or
// `color`), 16 px unless sized. Hidden while not running; read by no screen reader.
//
//   Spinner { running: model.busy }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.BusyIndicator {
    id: spinner
    property color color: Theme.secondaryInk
    property real lineWidth: Math.max(1.5, width / 9)

    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    visible: running
    Accessible.ignored: true

    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: spinner.lineWidth
            border.color: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, spinner.color.a * 0.25)
        }
        Canvas {
            id: arc
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = spinner.color
                ctx.lineWidth = spinner.lineWidth
                ctx.lineCap = "round"
                ctx.beginPath()
                const r = Math.min(width, height) / 2 - spinner.lineWidth / 2
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 0.7 * Math.PI, false)
                ctx.stroke()
            }
            onWidthChanged: requestPaint()
            Connections { target: spinner; function onColorChanged() { arc.requestPaint() } }
            RotationAnimator on rotation {
                running: spinner.running && spinner.visible
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
