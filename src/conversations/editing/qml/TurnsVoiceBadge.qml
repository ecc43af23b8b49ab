// Which voice a number is: the initials on the speaker's colour when named, else its number
// in a dashed ring.
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing

Item {
    id: badge
    /// {speaker, name, palette, named, badge} of the speaker-turns sheet.
    property var voice: ({})
    property real size: 38
    readonly property color tint: ConversationPalette.speakerColor(voice.palette)
    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: badge.voice.named ? badge.tint : Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.08)
    }
    Canvas {
        anchors.fill: parent
        visible: !badge.voice.named
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = badge.tint
            ctx.lineWidth = 1.4
            ctx.setLineDash([3 / 1.4, 2.5 / 1.4])
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 0.7, 0, 2 * Math.PI)
            ctx.stroke()
        }
        Connections { target: badge; function onTintChanged() { parent.requestPaint() } }
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 4
        horizontalAlignment: Text.AlignHCenter
        text: badge.voice.badge || ""
        textFormat: Text.PlainText
        font.pixelSize: badge.size * 0.4
        font.bold: true
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: badge.size * 0.24
        color: badge.voice.named ? "white" : badge.tint
    }
}
