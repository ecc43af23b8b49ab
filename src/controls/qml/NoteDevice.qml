// On which device a note or conversation was dictated: symbol and name, 12 px, secondary;
// `compact` shows the symbol alone (the name still reads to assistive technologies).
//
//   NoteDevice { source: note.source; compact: true }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Row {
    id: device
    property var source: null
    property bool compact: false
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: name.label

    NoteDeviceLabel { id: name; source: device.source }

    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 13; height: 13
        symbol: name.symbol
        color: Theme.secondaryInk
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: !device.compact
        text: name.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryInk
    }
    HoverHandler { id: hover }
    HoverTip { text: name.label; shown: hover.hovered }
}
