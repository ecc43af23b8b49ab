pragma Singleton
import QtQuick

// The onboarding colours of the login window.
QtObject {
    readonly property color background: Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1)
    readonly property color ink: Qt.rgba(26 / 255, 25 / 255, 24 / 255, 1)
    readonly property color muted: Qt.rgba(109 / 255, 108 / 255, 106 / 255, 1)
    readonly property color accent: Qt.rgba(61 / 255, 138 / 255, 90 / 255, 1)
    readonly property color error: Qt.rgba(129 / 255, 65 / 255, 42 / 255, 1)
    readonly property color disabledFill: Qt.rgba(237 / 255, 236 / 255, 234 / 255, 1)
}
