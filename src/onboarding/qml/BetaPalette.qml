pragma Singleton
import QtQuick

// The colours and fonts of the welcome flow and the onboarding window (and of the login
// window's pages, whose AuthColors are these). sRGB, full opacity.
QtObject {
    readonly property color paper: Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1)
    readonly property color accent: Qt.rgba(61 / 255, 138 / 255, 90 / 255, 1)
    readonly property color green: Qt.rgba(61 / 255, 138 / 255, 90 / 255, 1)
    readonly property color card: "#ffffff"
    readonly property color line: Qt.rgba(237 / 255, 236 / 255, 234 / 255, 1)
    readonly property color mint: Qt.rgba(200 / 255, 240 / 255, 216 / 255, 1)
    readonly property color peach: Qt.rgba(248 / 255, 224 / 255, 211 / 255, 1)
    readonly property color brick: Qt.rgba(129 / 255, 65 / 255, 42 / 255, 1)
    readonly property color ink: Qt.rgba(26 / 255, 25 / 255, 24 / 255, 1)
    readonly property color muted: Qt.rgba(109 / 255, 108 / 255, 106 / 255, 1)
    // The large title, bold; the link text, medium; the buttons' headline.
    readonly property font titleFont: Qt.font({ pixelSize: 34, weight: Font.Bold })
    readonly property font linkFont: Qt.font({ pixelSize: 15, weight: Font.Medium })
    readonly property font headlineFont: Qt.font({ pixelSize: 15, weight: Font.DemiBold })
}
