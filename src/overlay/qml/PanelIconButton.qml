import QtQuick
import Vesko.Controls
import Vesko.Overlay

// The round icon button of the capsules: five looks, a hint after 0.6 s of hover, an optional
// countdown ring.
Item {
    id: button
    property string symbol
    property string title
    property string role: "ghost" // ghost, accent, cancel, confirm, microphone
    property real size: 34
    property var deadline
    property real duration: 12
    property bool showsTooltip: true
    // While a card above holds an action of its own over the buttons, the hint shows above this
    // item (the capsule's row) at its leading end, over the card's free corner: neither over
    // the card's action nor over the row's title.
    property Item hintBeside: null
    // A parent that follows the pointer itself says whether it is over the button; Qt keeps a
    // hover on a button that grew under a still pointer and never takes it back.
    property var pointerOver: undefined
    readonly property bool hovered: pointerOver === undefined ? mouse.containsMouse : pointerOver
    property bool hintShown: false
    // Only the newest hint shows (CapsuleHints).
    readonly property bool hintVisible: hintShown && CapsuleHints.shown === button
    signal activated()

    width: size
    height: size
    z: hovered || hintVisible ? 5 : 0
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.focusable: true
    Accessible.onPressAction: button.activated()
    // A Tab stop of a panel that has the keyboard: Space and Return press it.
    activeFocusOnTab: true
    Keys.onSpacePressed: button.activated()
    Keys.onReturnPressed: button.activated()
    Keys.onEnterPressed: button.activated()

    readonly property color iconColor: {
        switch (role) {
        case "accent": return hovered ? CapsulePalette.positive : CapsulePalette.accent
        case "confirm": case "microphone": return "white"
        default: return hovered ? CapsulePalette.ink : CapsulePalette.muted
        }
    }
    readonly property color discColor: {
        switch (role) {
        case "ghost": case "accent": return hovered ? CapsulePalette.neutral : "transparent"
        case "cancel": return hovered ? CapsulePalette.neutralHover : CapsulePalette.neutral
        case "confirm": return hovered ? CapsulePalette.greenHover : CapsulePalette.green
        default: return "transparent"
        }
    }

    Item {
        anchors.fill: parent
        opacity: mouse.pressed ? 0.75 : 1
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: button.role !== "microphone"
            color: button.discColor
            Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
        }
        Canvas { // the microphone's warm gradient
            id: micDisc
            anchors.fill: parent
            visible: button.role === "microphone"
            property bool bright: button.hovered
            onBrightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const g = ctx.createRadialGradient(width * 0.35, height * 0.28, 1, width * 0.35, height * 0.28, 0.7 * button.size)
                const lift = bright ? 0.04 * 255 : 0
                const c = (r, gg, b) => Qt.rgba(Math.min(255, r + lift) / 255, Math.min(255, gg + lift) / 255, Math.min(255, b + lift) / 255, 1)
                g.addColorStop(0, c(248, 189, 163))
                g.addColorStop(0.5, c(224, 123, 87))
                g.addColorStop(1, c(180, 86, 58))
                ctx.fillStyle = g
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                ctx.fill()
            }
        }
        SymbolIcon {
            anchors.centerIn: parent
            width: button.role === "microphone" ? 15 : 13
            height: width
            symbol: button.symbol
            color: button.iconColor
        }
        Loader {
            anchors.fill: parent
            active: !!button.deadline
            sourceComponent: CountdownRing { deadline: button.deadline; duration: button.duration }
        }
    }
    FocusRing { control: button; shapeRadius: button.width / 2; outset: 2; ringColor: CapsulePalette.accent }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        // Only the inscribed circle takes clicks.
        onClicked: mouse => {
            const dx = mouse.x - width / 2, dy = mouse.y - height / 2
            if (dx * dx + dy * dy <= width * width / 4)
                button.activated()
        }
    }

    onHoveredChanged: {
        if (hovered && showsTooltip)
            hintTimer.restart()
        else {
            hintTimer.stop()
            hintShown = false
        }
    }
    Timer { id: hintTimer; interval: 600; onTriggered: button.hintShown = button.hovered }
    onHintShownChanged: {
        if (hintShown)
            CapsuleHints.shown = button
        else if (CapsuleHints.shown === button)
            CapsuleHints.shown = null
    }
    Component.onDestruction: if (CapsuleHints.shown === button) CapsuleHints.shown = null

    CapsuleTooltip {
        id: tip
        objectName: "buttonHint"
        text: button.title
        // Centred above the button (or above the leading end of `hintBeside`) and kept inside its window, so
        // that it shows whole.
        readonly property point wanted: button.hintShown && button.hintBeside
            ? Qt.point(button.hintBeside.mapToItem(button, 0, 0).x + 4, button.hintBeside.mapToItem(button, 0, 0).y - height - 6)
            : Qt.point((button.width - width) / 2, -(button.size + 6))
        readonly property point shift: {
            const window = button.Window.window
            if (!window || !button.hintShown)
                return Qt.point(0, 0)
            const at = button.mapToItem(null, wanted.x, wanted.y)
            const margin = 4
            return Qt.point(Math.max(margin - at.x, Math.min(0, window.width - margin - at.x - width)),
                            Math.max(0, margin - at.y))
        }
        x: wanted.x + shift.x
        y: wanted.y + shift.y
        opacity: button.hintVisible ? 1 : 0
        visible: opacity > 0
        // A hint that another one replaces goes at once.
        Behavior on opacity {
            enabled: CapsuleHints.shown === button || CapsuleHints.shown === null
            NumberAnimation { duration: button.hintVisible ? 160 : 120; easing.type: Easing.OutQuad }
        }
    }
}
