// One summary line's text: plain text, selectable, the speakers' names coloured and semibold
// as character formats of its document.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

TextEdit {
    id: line
    property var names: []
    property real size: 18
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: ConversationPalette.primary
    selectionColor: ConversationPalette.accentGreenWash
    selectedTextColor: ConversationPalette.primary
    font.pixelSize: size
    SpeakerNameFormatter {
        document: line.textDocument
        names: line.names
        colors: ConversationPalette.speakerColors
    }
}
