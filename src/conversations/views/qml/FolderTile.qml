// A folder's symbol on a rounded square tinted with its colour (the secondary ink when it has
// none): the symbol at 0.42 of the side, the corners at 0.28.
//
//   FolderTile { size: 36; symbol: folder.symbol; tint: folder.tint }
import QtQuick
import Vesko.Controls

Rectangle {
    id: tile
    property real size: 36
    property string symbol: "folder"
    /// The folder's colour; transparent: none.
    property color tint: "transparent"
    readonly property color ink: tint.a > 0 ? tint : Theme.secondaryInk

    implicitWidth: size
    implicitHeight: size
    radius: size * 0.28
    color: Qt.rgba(ink.r, ink.g, ink.b, 0.18)
    SymbolIcon {
        anchors.centerIn: parent
        width: tile.size * 0.42
        height: width
        symbol: tile.symbol === "" ? "folder" : tile.symbol
        color: tile.ink
    }
}
