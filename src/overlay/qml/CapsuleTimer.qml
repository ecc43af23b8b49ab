import QtQuick
import Vesko.Overlay

// The time readout on the ribbon's dot (onDot) or beside it.
Text {
    id: timer
    property alias startedAt: readout.startedAt
    property alias deadline: readout.deadline
    property alias label: readout.label
    property bool onDot: true
    readonly property bool countdown: readout.countdown

    CapsuleTimerReadout { id: readout }
    text: readout.text
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: onDot ? 11 : 12
    font.weight: onDot || readout.countdown ? Font.DemiBold : Font.Medium
    color: onDot ? "white" : (readout.countdown ? CapsulePalette.coralInk : CapsulePalette.muted)
    fontSizeMode: onDot ? Text.HorizontalFit : Text.FixedSize
    minimumPixelSize: 8
    width: onDot ? Math.min(implicitWidth, 30) : Math.max(implicitWidth, 34)
    Accessible.role: Accessible.StaticText
    Accessible.name: readout.accessibleName
    Accessible.description: readout.accessibleValue
}
