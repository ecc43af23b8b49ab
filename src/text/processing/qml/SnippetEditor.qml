// The sheet's content that makes or changes one voice snippet; its text keeps bold, italic and
// underline. Pictures are not taken in. Return in the phrase goes on to the text; Ctrl+Return
// saves; Escape (the sheet's) cancels.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

ColumnLayout {
    id: editor
    required property QtObject editorModel
    readonly property Item firstField: trigger
    signal finished()

    function save() {
        if (editor.editorModel.save())
            editor.finished()
    }

    spacing: 18
    Text {
        objectName: "title"
        Layout.fillWidth: true
        text: editor.editorModel.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 19
        font.weight: Font.DemiBold
        color: Theme.primaryInk
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    InputField {
        id: trigger
        objectName: "trigger"
        Layout.fillWidth: true
        placeholderText: qsTr("Фраза для вставки, например «моя подпись»")
        Accessible.name: qsTr("Фраза для вставки")
        text: editor.editorModel.trigger
        onTextEdited: editor.editorModel.trigger = text
        onAccepted: content.forceActiveFocus(Qt.TabFocusReason)
    }
    Text {
        text: qsTr("Текст шаблона")
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.secondaryInk
    }
    ScrollView {
        Layout.fillWidth: true; Layout.fillHeight: true
        Layout.minimumHeight: 220
        background: Rectangle {
            color: Theme.dark ? Theme.controlFill : Theme.raisedFill
            radius: 8
            border.color: Theme.cardBorder
            border.width: 1
            FocusRing { control: content; shapeRadius: 8; outset: 3 }
        }
        InputArea {
            id: content
            objectName: "content"
            boxed: false
            textFormat: TextEdit.RichText
            font.pixelSize: 14
            padding: 12
            persistentSelection: true
            Accessible.name: qsTr("Текст шаблона")
            Component.onCompleted: text = editor.editorModel.html
            // Written back only when it differs, so typing and undo are not disturbed.
            onTextChanged: if (text !== editor.editorModel.html) editor.editorModel.html = text
            Shortcut { sequence: StandardKey.Bold; onActivated: content.toggle("bold") }
            Shortcut { sequence: StandardKey.Italic; onActivated: content.toggle("italic") }
            Shortcut { sequence: StandardKey.Underline; onActivated: content.toggle("underline") }
            function toggle(what) {
                const start = selectionStart, end = selectionEnd
                editor.editorModel.toggleFormat(what, start, end)
                select(start, end)
            }
            Connections {
                target: editor.editorModel
                // The model rewrote the text (a format toggled, a picture dropped).
                function onContentChanged() {
                    if (content.text !== editor.editorModel.html)
                        content.text = editor.editorModel.html
                }
            }
        }
    }
    Text {
        text: qsTr("Можно использовать жирный текст, курсив и списки. Форматирование сохранится в приложениях, которые его принимают.")
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.secondaryInk
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Text {
        objectName: "error"
        visible: editor.editorModel.error.length > 0
        text: editor.editorModel.error
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.destructiveInk
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "counter"
            text: editor.editorModel.counter
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryInk
        }
        Item { Layout.fillWidth: true }
        ActionButton { objectName: "cancel"; text: qsTr("Отмена"); onClicked: editor.finished() }
        ActionButton { objectName: "save"; text: qsTr("Сохранить"); primary: true; onClicked: editor.save() }
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        onActivated: editor.save()
    }
}
