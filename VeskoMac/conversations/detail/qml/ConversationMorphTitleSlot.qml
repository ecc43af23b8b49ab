// Stands in for the morphing title (Vesko.ConversationMotion, ConversationMorphTitle) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

TextEdit {
    required property string title
    objectName: "ConversationMorphTitleSlot"
    text: title
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.primaryInk
    font.pixelSize: 26
    font.weight: Font.Bold
}
