// The sheet that makes or changes one voice snippet; its text keeps bold, italic and
// underline. Pictures are not taken in.
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import QtQuick.Layouts

Pane {
    id: editor
    required property QtObject editorModel
    signal finished()

    width: 560; height: 470
    padding: 24
    background: Rectangle { color: Theme.workspaceBackground }

    ColumnLayout {
        anchors.fill: parent
        spacing: 18
        Label { objectName: "title"; text: editor.editorModel.title; font.pixelSize: 22; font.weight: Font.DemiBold }
        TextField {
            objectName: "trigger"
            Layout.fillWidth: true
            placeholderText: qsTr("Фраза для вставки, например «моя подпись»")
            text: editor.editorModel.trigger
            onTextEdited: editor.editorModel.trigger = text
        }
        Label { text: qsTr("Текст шаблона"); font.weight: Font.DemiBold }
        ScrollView {
            Layout.fillWidth: true; Layout.fillHeight: true
            Layout.minimumHeight: 220
            background: Rectangle { color: Theme.cardBackground; radius: 8; border.color: Theme.cardBorder; border.width: 1 }
            TextArea {
                id: content
                objectName: "content"
                textFormat: TextEdit.RichText
                font.pixelSize: 14
                padding: 12
                wrapMode: TextEdit.Wrap
                persistentSelection: true
                background: null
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
        Label {
            text: qsTr("Можно использовать жирный текст, курсив и списки. Форматирование сохранится в приложениях, которые его принимают.")
            font.pixelSize: 11; opacity: 0.7; wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        Label {
            objectName: "error"
            visible: editor.editorModel.error.length > 0
            text: editor.editorModel.error
            color: Theme.destructiveInk; wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                text: qsTr("Отмена")
                onClicked: editor.finished()
                Shortcut { sequence: StandardKey.Cancel; onActivated: editor.finished() }
            }
            Item { Layout.fillWidth: true }
            Label { objectName: "counter"; text: editor.editorModel.counter; font.pixelSize: 11; opacity: 0.7 }
            Button {
                objectName: "save"
                text: qsTr("Сохранить")
                highlighted: true
                onClicked: if (editor.editorModel.save()) editor.finished()
            }
        }
    }
}
