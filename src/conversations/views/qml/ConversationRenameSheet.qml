// The sheet that edits one name: a heading, the field, "Отмена" and "Сохранить". Save is
// enabled once the text has more than spaces and tabs; Return saves the text as typed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

Popup {
    id: sheet
    property string initialText
    property string heading: "Название разговора"
    property string placeholder: "Название"
    /// The Save rule (the workspace's canSaveRename).
    property var savable: function(text) { return text.trim() !== "" }
    signal save(string text)
    signal cancelled()

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: { field.text = initialText; field.forceActiveFocus(); field.selectAll() }
    onClosed: if (!saved) cancelled()
    property bool saved: false
    onOpened: saved = false
    function commit() { saved = true; save(field.text); close() }

    background: Rectangle { color: Theme.cardBackground; radius: 14; border.color: Theme.cardBorder; border.width: 0.6 }
    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 12
                color: Theme.accentSoft
                SymbolIcon { anchors.centerIn: parent; width: 17; height: 17; symbol: "pencil"; color: Theme.accentInk }
            }
            Text {
                text: sheet.heading
                textFormat: Text.PlainText
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                // A role of its own drops the name a text otherwise gives itself.
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        InputField {
            id: field
            objectName: "conversation-rename-field"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            placeholderText: sheet.placeholder
            font.pixelSize: 18
            leftPadding: 12; rightPadding: 12
            color: Theme.primaryInk
            background: Rectangle {
                radius: 10
                color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.7)
                FocusRing { control: field; shapeRadius: 10; outset: 3 }
            }
            onAccepted: sheet.commit()
        }
        RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            ActionButton { text: "Отмена"; onClicked: sheet.close() }
            ActionButton {
                objectName: "conversation-rename-save"
                text: "Сохранить"
                primary: true
                enabled: sheet.savable(field.text)
                onClicked: sheet.commit()
            }
        }
    }
}
