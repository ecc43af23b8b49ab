// A summary text that types itself: laid out whole from the start, its characters become
// visible a few at a time. Assistive technologies always get the whole text.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

TextEdit {
    id: root

    required property string fullText
    required property bool active
    property color ink: Theme.primaryInk

    text: fullText
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: 18
    color: ink
    Accessible.name: fullText

    ConversationTypingMotion {
        id: motion
        text: root.fullText
        active: root.active
    }
    ConversationTextRuns {
        document: root.textDocument
        visibleUnits: motion.typed < 0 ? -1 : motion.typedUnits
        color: root.ink
    }
    Component.onCompleted: motion.appear()
    Component.onDestruction: motion.disappear()
}
