// The inline editor of a summary line: plain text, Ctrl+Return saves, Escape cancels, Return
// breaks the line. It takes the focus with the caret at the end once, grows with its text
// (at least 36 px) and follows the host's text without moving the caret past its end.
//
//   SummaryTextEditor { width: parent.width; text: draft; onTextEdited: (t) => draft = t
//                          onSave: commit(); onCancel: close() }
import QtQuick
import Vesko.Controls

Item {
    id: editor
    property string text
    signal textEdited(string text)
    signal save()
    signal cancel()
    readonly property alias field: field

    implicitWidth: 400
    implicitHeight: Math.max(36, Math.ceil(field.contentHeight) + 8)
    Accessible.name: "Текст пункта итогов"

    onTextChanged: {
        if (field.text === editor.text)
            return
        const caret = field.cursorPosition
        field.text = editor.text
        field.cursorPosition = Math.min(caret, field.length)
    }

    TextEdit {
        id: field
        objectName: "summaryLineField"
        width: editor.width
        y: 4
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 18
        color: Theme.primaryInk
        selectionColor: Theme.accentSoft
        selectedTextColor: Theme.primaryInk
        selectByMouse: true
        property bool focusedOnce: false
        Component.onCompleted: {
            text = editor.text
            Qt.callLater(takeFocusOnce)
        }
        onTextChanged: if (text !== editor.text) editor.textEdited(text)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return && (event.modifiers & Qt.ControlModifier)) {
                event.accepted = true
                editor.save()
            } else if (event.key === Qt.Key_Escape) {
                event.accepted = true
                editor.cancel()
            }
        }
        function takeFocusOnce() {
            if (!Window.window || focusedOnce)
                return
            focusedOnce = true
            forceActiveFocus()
            cursorPosition = length
        }
    }
}
