import QtQuick
import Vesko.Controls
import Vesko.Overlay

// The idle pill between dictations: a small bar that opens on hover into four buttons. While a
// conversation is prepared, offered or recorded compactly, its capsule takes the pill's place.
Item {
    id: root
    property string hotkeyText: "Правый Ctrl"
    readonly property IdleConversation conversation: IdleConversationSlot.conversation
    readonly property bool showsConversation: !!conversation && conversation.showsConversation
    property var actions: null // an object with openPreferences(), startDictation(), startConversation(), openMain()
    property bool hovered: hover.hovered

    function call(name) {
        if (actions && typeof actions[name] === "function")
            actions[name]()
    }

    HoverHandler { id: hover }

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

        Item {
            id: pill
            objectName: "pill"
            anchors.centerIn: parent
            opacity: root.showsConversation ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200 } }
            width: root.hovered ? row.implicitWidth + 10 : 48
            height: root.hovered ? 44 : 14
            Behavior on width { NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
            Behavior on height { NumberAnimation { duration: 360; easing.type: Easing.OutBack; easing.overshoot: 0.4 } }
            PanelSurface { anchors.fill: parent; radius: root.hovered ? 22 : 7 }
            Accessible.role: Accessible.Grouping
            Accessible.name: root.hovered ? "" : "Vesko: наведи, чтобы начать диктовку или разговор"

            Row {
                id: row
                anchors.centerIn: parent
                spacing: root.hovered ? 4 : 0
                visible: root.hovered
                PanelIconButton { symbol: "sparkles"; title: "Стиль и перевод"; role: "ghost"; onActivated: root.call("openPreferences") }
                PanelIconButton { symbol: "mic.fill"; title: "Начать диктовку (" + root.hotkeyText + ")"; role: "microphone"; onActivated: root.call("startDictation") }
                PanelIconButton { symbol: "bubble.left.and.bubble.right"; title: "Записать разговор (Ctrl+Alt+R)"; role: "ghost"; onActivated: root.call("startConversation") }
                PanelIconButton { symbol: "macwindow"; title: "Открыть Vesko"; role: "ghost"; onActivated: root.call("openMain") }
            }
        }
    }
}
