// The sheet that makes a writing rule for one application, or one site inside it.
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import QtQuick.Layouts

Pane {
    id: editor
    required property QtObject editorModel
    required property var styleTitles
    signal finished()

    width: 500
    padding: 24
    background: Rectangle { color: Theme.workspaceBackground }

    ColumnLayout {
        anchors.left: parent.left; anchors.right: parent.right
        spacing: 18
        Label { objectName: "title"; text: editor.editorModel.name; font.pixelSize: 22; font.weight: Font.DemiBold }
        TextField {
            objectName: "site"
            Layout.fillWidth: true
            placeholderText: editor.editorModel.sitePlaceholder
            text: editor.editorModel.site
            onTextEdited: editor.editorModel.site = text
        }
        Label {
            text: qsTr("Оставь поле пустым, чтобы правило работало во всём приложении. Правило для сайта сработает, только если браузер сообщает системе адрес открытой страницы.")
            opacity: 0.7; wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        StylePicker {
            Layout.fillWidth: true
            title: qsTr("Оформление")
            options: editor.styleTitles
            selection: editor.editorModel.style
            onChosen: style => editor.editorModel.style = style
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
            Button {
                objectName: "save"
                text: qsTr("Сохранить")
                highlighted: true
                onClicked: if (editor.editorModel.save()) editor.finished()
                Shortcut { sequences: ["Return", "Enter"]; onActivated: if (editor.editorModel.save()) editor.finished() }
            }
        }
    }
}
