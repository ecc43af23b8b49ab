// The colours of the conversation screens beyond the UI kit's: marks, the undo toast, fields
// and the six speaker colours, light and dark.
pragma Singleton
import QtQuick
import Vesko.Controls

QtObject {
    readonly property color markTint: "#d89575"
    readonly property color markInk: Theme.dark ? "#e6a189" : "#8a4a2c"
    readonly property color toastGreen: "#24543c"
    readonly property color toastInk: "#a9d4b4"
    readonly property color fieldFill: Theme.dark ? "#2d322d" : "#edecea"
    readonly property color sheetBackground: Theme.dark ? "#171917" : "#fbfaf8"
    readonly property color windowBackground: Theme.dark ? Qt.rgba(0.09, 0.10, 0.09, 1) : "#f5f4f1"
    readonly property var speakers: Theme.dark
        ? ["#7fc29a", "#e0a27e", "#8fb0e6", "#d79ac8", "#d9c46f", "#7fc8c8"]
        : ["#3d8a5a", "#c0673a", "#3f6fb8", "#a3508f", "#9a7d12", "#2f8a8a"]

    /// The colour of a palette index; the secondary ink for none (-1).
    function speakerColor(index) {
        return index === undefined || index < 0 ? Theme.secondaryInk : speakers[index % 6]
    }
}
