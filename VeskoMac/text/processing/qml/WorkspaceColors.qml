// The workspace colours of the writing pages, light or dark after the window's palette.
import QtQuick

QtObject {
    required property color windowColor
    readonly property bool dark: windowColor.hslLightness < 0.5
    readonly property color background: dark ? Qt.rgba(0.09, 0.10, 0.09, 1) : Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1)
    readonly property color field: dark ? Qt.rgba(23 / 255, 25 / 255, 23 / 255, 1) : Qt.rgba(251 / 255, 250 / 255, 248 / 255, 1)
    readonly property color border: dark ? Qt.rgba(75 / 255, 91 / 255, 80 / 255, 1) : Qt.rgba(204 / 255, 214 / 255, 205 / 255, 1)
    readonly property color error: dark ? Qt.rgba(240 / 255, 173 / 255, 153 / 255, 1) : Qt.rgba(171 / 255, 68 / 255, 58 / 255, 1)
}
