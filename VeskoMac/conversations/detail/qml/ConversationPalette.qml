// The main window's palette of the conversation screens, light and dark, and the speakers'
// colours.
pragma Singleton
import QtQuick
import Vesko.Controls

QtObject {
    readonly property bool dark: Theme.dark
    function rgb(r, g, b, a) { return Qt.rgba(r / 255, g / 255, b / 255, a === undefined ? 1 : a) }

    readonly property color accentGreenText: dark ? rgb(169, 212, 180) : rgb(50, 117, 76)
    readonly property color accentGreenWash: dark ? rgb(42, 56, 47) : rgb(227, 235, 228)
    readonly property color cardFill: dark ? rgb(65, 71, 64) : rgb(255, 255, 255)
    readonly property color coralTint: rgb(216, 149, 117)
    readonly property color coralInk: dark ? rgb(230, 161, 137) : rgb(138, 74, 44)
    readonly property color dangerText: dark ? rgb(240, 173, 153) : rgb(171, 68, 58)
    readonly property color dangerWash: rgb(196, 87, 76, 0.1)
    readonly property color neutralFill: dark ? rgb(45, 50, 45) : rgb(237, 236, 234)
    readonly property color pageBackground: dark ? rgb(23, 25, 23) : rgb(251, 250, 248)
    readonly property color popoverSurface: dark ? rgb(36, 40, 36) : rgb(251, 250, 248)
    readonly property color summaryTint: rgb(61, 138, 90)
    readonly property color slateInk: dark ? rgb(157, 173, 196) : rgb(91, 107, 130)
    readonly property color primary: Theme.primaryInk
    readonly property color secondary: Theme.secondaryInk

    /// One colour per speaker place, repeating.
    readonly property var speakerColors: dark
        ? [rgb(120, 190, 150), rgb(230, 161, 137), rgb(157, 173, 196), rgb(214, 190, 120), rgb(190, 160, 210), rgb(140, 200, 210)]
        : [rgb(50, 117, 76), rgb(184, 98, 60), rgb(91, 107, 130), rgb(150, 118, 30), rgb(122, 84, 150), rgb(40, 120, 135)]
    function speakerColor(index) { return index < 0 ? secondary : speakerColors[index % speakerColors.length] }
}
