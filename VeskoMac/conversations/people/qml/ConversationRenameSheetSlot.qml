// Stands for the workspace's rename sheet (MacConversationRenameSheet) until it lands: the
// heading, a field that starts with `title`, "Сохранить" that hands the text to save().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls

T.Popup {
    id: sheet
    property string title
    property string heading
    property string placeholder
    signal save(string text)
    parent: T.Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: 360
    padding: 20
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape
    onAboutToShow: field.text = sheet.title
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
    contentItem: ColumnLayout {
        spacing: 14
        Text { text: sheet.heading; textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk }
        TextField {
            id: field
            Layout.fillWidth: true
            placeholderText: sheet.placeholder
            placeholderTextColor: Theme.secondaryInk
            color: Theme.primaryInk
            leftPadding: 10
            rightPadding: 10
            background: Rectangle { implicitHeight: 30; radius: 8; color: Theme.controlFill; border.color: Theme.cardBorder }
            onAccepted: saveButton.clicked()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            ActionButton { text: qsTr("Отмена"); onClicked: sheet.close() }
            ActionButton {
                id: saveButton
                text: qsTr("Сохранить")
                primary: true
                onClicked: { sheet.save(field.text); sheet.close() }
            }
        }
    }
}
