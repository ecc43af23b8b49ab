import QtQuick
import Vesko.Controls
import Vesko.Overlay

// A status chip: badge and one line of text at its natural width; past `maximumWidth` the
// text takes a second line (the chip grows to 40 high) before it is cut with an ellipsis.
Item {
    id: chip
    property string kind: "neutral" // success, problem, neutral
    property string text
    property string symbol: ""
    property string accessibleValue: ""
    property bool appeared: false
    property bool reduceMotion: false
    property real maximumWidth: Number.POSITIVE_INFINITY

    // Badge, spacing and the label's natural width: never the label's own (cut) width.
    implicitWidth: 22 + row.spacing + label.implicitWidth + 16
    implicitHeight: Math.max(30, label.height + 8)
    width: Math.min(implicitWidth, maximumWidth)
    height: implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.description: accessibleValue

    readonly property var looks: ({
        success: { symbol: "checkmark", badge: CapsulePalette.successBadge, ink: CapsulePalette.positive, fill: CapsulePalette.mint },
        problem: { symbol: "exclamationmark", badge: CapsulePalette.problemBadge, ink: CapsulePalette.coralInk, fill: CapsulePalette.coralSoft },
        neutral: { symbol: "info", badge: CapsulePalette.neutralBadge, ink: CapsulePalette.ink, fill: CapsulePalette.neutral }
    })
    readonly property var look: looks[kind] || looks.neutral

    Rectangle { anchors.fill: parent; radius: height / 2; color: chip.look.fill }
    Row {
        id: row
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Rectangle {
            width: 22; height: 22; radius: 11
            color: chip.look.badge
            Accessible.ignored: true
            readonly property bool pops: chip.kind === "success" && !chip.appeared
            scale: pops ? 0.4 : 1
            rotation: pops ? -25 : 0
            Behavior on scale { enabled: chip.kind === "success" && !chip.reduceMotion; SpringAnimation { spring: 4; damping: 0.25 } }
            Behavior on rotation { enabled: chip.kind === "success" && !chip.reduceMotion; SpringAnimation { spring: 4; damping: 0.25 } }
            SymbolIcon { anchors.centerIn: parent; width: 11; height: 11; color: "white"; symbol: chip.symbol !== "" ? chip.symbol : chip.look.symbol }
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, chip.width - 16 - 22 - row.spacing))
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            lineHeight: 0.95
            elide: Text.ElideRight
            text: chip.text
            textFormat: Text.PlainText
            color: chip.look.ink
            font: CapsulePalette.labelFont
        }
    }
    Timer { interval: 50; running: chip.kind === "success" && !chip.reduceMotion; onTriggered: chip.appeared = true }
    Component.onCompleted: if (kind !== "success" || reduceMotion) appeared = true
}
