// The notice at the bottom of the settings while a dictation is busy: why the page is locked,
// and while recording a button that ends the recording. It stays usable over the locked page.
import QtQuick
import Vesko.Controls
import Vesko.App

Rectangle {
    id: notice
    objectName: "settingsBusyNotice"
    required property SettingsWorkspaceModel workspace
    readonly property bool shown: workspace.busyText.length > 0
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200 } }
    width: Math.min(row.implicitWidth + 32, parent.width - 48)
    height: row.implicitHeight + 20
    radius: height / 2
    color: Theme.cardBackground
    border.width: 1
    border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.08)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: notice.workspace.busyRecording ? "waveform" : "hourglass"
            width: 13
            height: 13
            color: Theme.accentInk
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, notice.parent.width - 48 - 32 - 23 - (finish.visible ? finish.width + 10 : 0))
            text: notice.workspace.busyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.primaryInk
        }
        ActionButton {
            id: finish
            visible: notice.workspace.busyRecording
            anchors.verticalCenter: parent.verticalCenter
            primary: true
            text: "Завершить запись"
            onClicked: notice.workspace.finishRecording()
        }
    }
}
