// The colours of the conversation screens beyond the UI kit's, light and dark: the detail's
// surfaces and inks, marks, the undo toast, fields, and the six speaker colours, which are the
// conversation palette the workspace draws speakers, people and folders with, and the search
// highlight.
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

    readonly property color markTint: "#d89575"
    readonly property color markInk: dark ? "#e6a189" : "#8a4a2c"
    readonly property color toastGreen: "#24543c"
    readonly property color toastInk: "#a9d4b4"
    readonly property color fieldFill: dark ? "#2d322d" : "#edecea"
    readonly property color sheetBackground: dark ? "#171917" : "#fbfaf8"
    readonly property color windowBackground: dark ? Qt.rgba(0.09, 0.10, 0.09, 1) : "#f5f4f1"

    /// The six colours speakers, people and folders are drawn in, by palette index, light and dark.
    readonly property var lightSpeakerColors: [rgb(50, 117, 76), rgb(163, 90, 64), rgb(66, 110, 153), rgb(119, 86, 155), rgb(47, 122, 122), rgb(138, 106, 31)]
    readonly property var darkSpeakerColors: [rgb(169, 212, 180), rgb(230, 161, 137), rgb(181, 206, 239), rgb(213, 185, 237), rgb(143, 207, 203), rgb(217, 190, 115)]
    /// One colour per palette index, repeating.
    readonly property var speakerColors: dark ? darkSpeakerColors : lightSpeakerColors
    /// The seventh folder colour, after the six of the palette.
    readonly property color stone: dark ? rgb(185, 181, 173) : rgb(95, 92, 86)
    /// The colour of a palette index; the secondary ink for none (-1).
    function speakerColor(index) {
        return index === undefined || index < 0 ? secondary : speakerColors[index % speakerColors.length]
    }
    /// The same in a given appearance, for surfaces that keep one whatever the window's.
    function speakerColorIn(index, inDark) {
        const colors = inDark ? darkSpeakerColors : lightSpeakerColors
        return colors[((index % colors.length) + colors.length) % colors.length]
    }
    /// A folder's colour by its index (0-5 the palette, 6 the stone); transparent for none (-1).
    function folderColor(index) {
        return index === undefined || index < 0 ? "transparent" : index === speakerColors.length ? stone : speakerColors[index % speakerColors.length]
    }

    /// The search highlight's ink.
    readonly property color highlightInk: Theme.accentInk
    /// Escaped text whose matches come between <mark> and </mark>, as styled text with each
    /// match in the highlight's ink (Text.StyledText draws no background). The text's own angle
    /// brackets arrive escaped, so the only tags are the markers.
    function highlighted(markup) {
        return markup.replace(/<mark>/g, "<font color=\"" + highlightInk + "\">").replace(/<\/mark>/g, "</font>")
    }
}
