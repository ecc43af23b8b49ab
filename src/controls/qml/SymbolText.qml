// Wrapping plain text with one of the application's symbols in it: where `sentence` holds
// `marker`, the symbol is drawn from its SVG in the text's colour, so the line needs no emoji
// font. Screen readers get the sentence as written, marker included.
//
//   SymbolText { sentence: "Нажми ✨ в капсуле"; marker: "✨"; symbol: "sparkles"; width: 300 }
import QtQuick
import Vesko.Controls

TextEdit {
    id: label
    property string sentence
    property string marker
    property string symbol
    /// Where the symbol sits in `text`; -1 when the sentence has no marker.
    readonly property int slot: marker.length > 0 ? sentence.indexOf(marker) : -1
    readonly property real em: font.pixelSize > 0 ? font.pixelSize : Math.round(font.pointSize * 4 / 3)

    // An em space keeps the symbol's room in the line and wraps like a space.
    text: slot < 0 ? sentence : sentence.slice(0, slot) + "\u2003" + sentence.slice(slot + marker.length)
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WordWrap
    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    Accessible.role: Accessible.StaticText
    Accessible.name: sentence

    SymbolIcon {
        objectName: "inlineSymbol"
        // Laid out again whenever the text is: its size follows every new line break.
        readonly property rect room: {
            label.contentWidth; label.contentHeight; label.width
            if (label.slot < 0)
                return Qt.rect(0, 0, 0, 0)
            const start = label.positionToRectangle(label.slot)
            const end = label.positionToRectangle(label.slot + 1)
            const width = end.y === start.y ? end.x - start.x : label.em
            return Qt.rect(start.x, start.y, width, start.height)
        }
        visible: label.slot >= 0 && symbol.length > 0
        width: Math.round(label.em * 1.1)
        height: width
        x: Math.round(room.x + (room.width - width) / 2)
        y: Math.round(room.y + (room.height - height) / 2)
        symbol: label.symbol
        color: label.color
        Accessible.ignored: true
    }
}
