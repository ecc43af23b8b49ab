// The inline editor of a turn's text: the field, "Отмена" (Escape) and "Сохранить" (Return,
// while the text is not blank).
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing

Column {
    id: box
    required property ConversationTurnEditor editor
    spacing: 8

    Rectangle {
        width: box.width
        height: field.implicitHeight + 20
        radius: 10
        color: Qt.rgba(ConversationPalette.fieldFill.r, ConversationPalette.fieldFill.g, ConversationPalette.fieldFill.b, 0.7)
        TextEdit {
            id: field
            objectName: "turnField"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Что было сказано"
            x: 10; y: 10
            width: parent.width - 20
            text: box.editor.draft
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 18
            color: Theme.primaryInk
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.primaryInk
            onTextChanged: if (box.editor.draft !== text) box.editor.draft = text
            Keys.onPressed: (event) => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & Qt.ShiftModifier)) {
                    event.accepted = true
                    if (box.editor.canSave)
                        box.editor.commit()
                } else if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    box.editor.cancel()
                }
            }
            Text {
                visible: field.text.length === 0
                text: "Что было сказано"
                textFormat: Text.PlainText
                font: field.font
                color: Theme.secondaryInk
            }
            // The field takes the focus once it exists, on the next pass.
            Component.onCompleted: Qt.callLater(() => { field.forceActiveFocus(); field.cursorPosition = field.length })
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        PillButton {
            text: "Отмена"
            implicitHeight: 34
            onClicked: box.editor.cancel()
        }
        PillButton {
            objectName: "saveTurn"
            text: "Сохранить"
            prominent: true
            implicitHeight: 34
            enabled: box.editor.canSave
            onClicked: box.editor.commit()
        }
    }
}
