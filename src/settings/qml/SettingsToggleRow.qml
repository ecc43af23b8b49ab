// A switch row. It owns no state: `checked` follows the caller and a flip only emits
// `toggled(on)`, which the caller writes through its owner.
//
//   SettingsToggleRow { title: "Звук вставки"; checked: model.pasteSound; onToggled: (on) => model.pasteSound = on }
import QtQuick
import Vesko.Controls

Item {
    id: row
    property string title
    property string detail
    property bool checked: false
    signal toggled(bool on)

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + toggle.width + 44
    implicitHeight: Math.max(30, label.implicitHeight, toggle.height) + 20

    Column {
        id: label
        x: 16
        width: row.width - 32 - toggle.width - 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.primaryInk
        }
        Text {
            width: parent.width
            visible: row.detail.length > 0
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryInk
        }
    }

    ToggleSwitch {
        id: toggle
        objectName: "settingsToggle"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        isOn: row.checked
        Accessible.name: row.title
        Accessible.description: row.detail
        onFlipped: (wanted) => row.toggled(wanted)
    }
}
