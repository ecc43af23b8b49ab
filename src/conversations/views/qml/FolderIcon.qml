// A folder's bare symbol in its colour (the secondary ink when it has none), in a frame six
// points wider than the symbol.
//
//   FolderIcon { size: 13; symbol: folder.symbol; tint: folder.tint }
import QtQuick
import Vesko.Controls

Item {
    id: icon
    property real size: 13
    property string symbol: "folder"
    property color tint: "transparent"

    implicitWidth: size + 6
    implicitHeight: size
    SymbolIcon {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        symbol: icon.symbol === "" ? "folder" : icon.symbol
        color: icon.tint.a > 0 ? icon.tint : Theme.secondaryInk
    }
}
