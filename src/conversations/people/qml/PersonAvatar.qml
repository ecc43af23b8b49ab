// A round avatar with a person's or voice's initials: solid in its tint with white letters, or
// dashed (transparent, secondary letters, a dashed ring in the tint).
import QtQuick
import Vesko.Controls

Item {
    id: avatar
    property string initials
    property color tint: Theme.accentInk
    property bool dashed: false
    property real size: 26
    property real letterSize: 10
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: avatar.dashed ? "transparent" : avatar.tint
    }
    Canvas {
        id: ring
        anchors.fill: parent
        visible: avatar.dashed
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = avatar.tint
            ctx.lineWidth = 1.5
            ctx.setLineDash([2, 1.33])
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 0.75, 0, 2 * Math.PI)
            ctx.stroke()
        }
        Connections {
            target: avatar
            function onTintChanged() { ring.requestPaint() }
            function onSizeChanged() { ring.requestPaint() }
        }
    }
    Text {
        anchors.centerIn: parent
        text: avatar.initials
        textFormat: Text.PlainText
        font.pixelSize: avatar.letterSize
        font.bold: true
        color: avatar.dashed ? Theme.secondaryInk : "white"
    }
}
