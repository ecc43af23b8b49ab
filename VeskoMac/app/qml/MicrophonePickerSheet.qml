// The microphone picker over the main window, shown while the model's flag is set.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Popup {
    id: sheet
    required property MacAppModel appModel
    objectName: "MicrophonePickerSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 460
    padding: 24
    visible: appModel.isMicrophonePickerPresented
    onClosed: appModel.isMicrophonePickerPresented = false
    background: Rectangle { radius: 14; color: Theme.cardBackground; border.color: Theme.cardBorder }
    contentItem: ColumnLayout {
        spacing: 16
        Text { text: "Микрофон"; font: Theme.titleFont; color: Theme.primaryInk }
        ActionButton { Layout.alignment: Qt.AlignRight; text: "Готово"; onClicked: sheet.close() }
    }
}
