import QtQuick
import Vesko.Controls
import Vesko.Overlay

// The idle pill between dictations: a small bar that opens on hover into four buttons. While a
// conversation is prepared, offered or recorded compactly, its capsule takes the pill's place.
Item {
    id: root
    readonly property IdleConversation conversation: IdleConversationSlot.conversation
    readonly property bool showsConversation: !!conversation && conversation.showsConversation
    // An object with dictationTitle, openPreferences(), startDictation(), startConversation(), openMain().
    property var actions: null
    readonly property bool hovered: hover.hovered && !showsConversation
    readonly property real restScale: 6 / 34
    // The part of the panel that takes the pointer: the pill with its margin, or the capsule.
    readonly property rect interactiveFrame: {
        const shown = showsConversation ? capsule : landing
        return Qt.rect((width - shown.width) / 2, height - 60 + (60 - shown.height) / 2, shown.width, shown.height)
    }

    function call(name) {
        if (actions && typeof actions[name] === "function")
            actions[name]()
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 60

        Loader {
            id: capsule
            objectName: "conversationCapsule"
            anchors.centerIn: parent
            active: root.showsConversation || opacity > 0
            opacity: root.showsConversation ? 1 : 0
            scale: root.showsConversation ? 1 : 0.3
            visible: opacity > 0
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
            Behavior on scale { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 0.35; epsilon: 0.01 } }
            function load() {
                if (active && root.conversation && !item)
                    setSource(root.conversation.view, { "status": root.conversation })
            }
            onActiveChanged: load()
            Component.onCompleted: load()
        }

        // The pill with its outer margin, which counts for the pointer at rest and open alike
        // (a margin that went with the hover would lose the pointer while the pill grows).
        Item {
            id: landing
            anchors.centerIn: parent
            readonly property real margin: 8
            width: pill.width + 2 * margin
            height: pill.height + 2 * margin
            opacity: root.showsConversation ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200 } }

            HoverHandler { id: hover }
            // Whether the pointer is over `item`: its place and size are passed so that the
            // binding follows the button as it grows, not only the pointer as it moves.
            function pointerOn(item, x, width, height, rowWidth, point) {
                if (!hover.hovered)
                    return false
                const p = item.mapFromItem(landing, point.x, point.y)
                return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height
            }

            Item {
                id: pill
                objectName: "pill"
                anchors.centerIn: parent
                readonly property real inset: root.hovered ? 5 : 0
                width: row.width + 2 * inset
                height: row.height + 2 * inset
                PanelSurface { anchors.fill: parent; radius: root.hovered ? 22 : 7 }
                Accessible.role: root.hovered ? Accessible.Grouping : Accessible.Button
                Accessible.name: root.hovered ? "" : "Vesko: наведи, чтобы начать диктовку или разговор"

                Row {
                    id: row
                    anchors.centerIn: parent
                    spacing: root.hovered ? 4 : 0
                    Behavior on spacing { enabled: !Theme.reduceMotion; NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }

                    component SideButton: PanelIconButton {
                        // Inline components do not see the document's ids: the pill's state comes in.
                        property bool open: false
                        role: "ghost"
                        property real side: open ? 34 : 0
                        Behavior on side { enabled: !Theme.reduceMotion; NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
                        width: side
                        height: side
                        size: 34
                        opacity: open ? 1 : 0
                        scale: open ? 1 : 0.6
                        enabled: open
                        visible: opacity > 0
                        Accessible.ignored: !open
                        // Opening waits for the microphone to grow; closing is at once.
                        Behavior on opacity {
                            enabled: !Theme.reduceMotion
                            SequentialAnimation {
                                PauseAnimation { duration: open ? 100 : 0 }
                                NumberAnimation { duration: 180; easing.type: Easing.OutQuad }
                            }
                        }
                        Behavior on scale {
                            enabled: !Theme.reduceMotion
                            SequentialAnimation {
                                PauseAnimation { duration: open ? 100 : 0 }
                                NumberAnimation { duration: 180; easing.type: Easing.OutQuad }
                            }
                        }
                    }

                    SideButton {
                        open: root.hovered
                        pointerOver: open && landing.pointerOn(this, x, width, height, row.width, hover.point.position)
                        symbol: "sparkles"
                        title: "Стиль и перевод"
                        onActivated: root.call("openPreferences")
                    }
                    Item {
                        width: root.hovered ? 34 : 48
                        height: root.hovered ? 34 : 14
                        Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
                        Behavior on height { enabled: !Theme.reduceMotion; NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
                        PanelIconButton {
                            objectName: "microphone"
                            anchors.centerIn: parent
                            symbol: "mic.fill"
                            role: "microphone"
                            title: root.actions ? root.actions.dictationTitle : ""
                            showsTooltip: title !== ""
                            pointerOver: root.hovered && landing.pointerOn(this, x, width, height, row.width, hover.point.position)
                            scale: root.hovered ? 1 : root.restScale
                            enabled: root.hovered
                            Accessible.ignored: !root.hovered
                            Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
                            onActivated: root.call("startDictation")
                        }
                    }
                    SideButton {
                        open: root.hovered
                        pointerOver: open && landing.pointerOn(this, x, width, height, row.width, hover.point.position)
                        symbol: "bubble.left.and.bubble.right"
                        title: "Записать разговор (Ctrl+Alt+R)"
                        onActivated: root.call("startConversation")
                    }
                    SideButton {
                        open: root.hovered
                        pointerOver: open && landing.pointerOn(this, x, width, height, row.width, hover.point.position)
                        symbol: "appwindow"
                        title: "Открыть Vesko"
                        onActivated: root.call("openMain")
                    }
                }
            }
        }
    }
}
