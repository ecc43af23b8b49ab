// The sheet's content that makes a writing rule for one application, or one site inside it.
// Return in the site field saves; Escape (the sheet's) cancels.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls

ColumnLayout {
    id: editor
    required property QtObject editorModel
    required property var styleTitles
    readonly property Item firstField: site
    signal finished()

    function save() {
        if (editor.editorModel.save())
            editor.finished()
    }

    spacing: 18
    Text {
        objectName: "title"
        Layout.fillWidth: true
        text: editor.editorModel.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 19
        font.weight: Font.DemiBold
        color: Theme.primaryInk
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    InputField {
        id: site
        objectName: "site"
        Layout.fillWidth: true
        placeholderText: editor.editorModel.sitePlaceholder
        Accessible.name: qsTr("Сайт")
        text: editor.editorModel.site
        onTextEdited: editor.editorModel.site = text
        onAccepted: editor.save()
    }
    Text {
        text: qsTr("Оставь поле пустым, чтобы правило работало во всём приложении. Правило для сайта сработает, только если браузер сообщает системе адрес открытой страницы.")
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryInk
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    StylePicker {
        Layout.fillWidth: true
        title: qsTr("Оформление")
        options: editor.styleTitles
        selection: editor.editorModel.style
        onChosen: style => editor.editorModel.style = style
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
        Layout.topMargin: 4
        spacing: 8
        Item { Layout.fillWidth: true }
        ActionButton { objectName: "cancel"; text: qsTr("Отмена"); onClicked: editor.finished() }
        ActionButton { objectName: "save"; text: qsTr("Сохранить"); primary: true; onClicked: editor.save() }
    }
}
