// The shared confirmation: "Отмена" only closes; the action button closes, then acts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: sheet
    property string message
    property string actionTitle: qsTr("Удалить")
    property bool destructive: true
    signal confirmed()

    modal: true
    width: 400
    padding: 24
    anchors.centerIn: parent
    contentItem: ColumnLayout {
        spacing: 16
        Label { text: sheet.title; font.weight: Font.DemiBold; font.pixelSize: 17 }
        Label { visible: sheet.message.length > 0; text: sheet.message; wrapMode: Text.Wrap; Layout.fillWidth: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { text: qsTr("Отмена"); onClicked: sheet.close() }
            Button {
                objectName: "confirm"
                text: sheet.actionTitle
                highlighted: !sheet.destructive
                palette.buttonText: sheet.destructive ? "#ab443a" : undefined
                onClicked: { sheet.close(); sheet.confirmed() }
            }
        }
    }
}
