// A switch row. It owns no state: `checked` follows the caller and a flip only emits
// `toggled(on)`, which the caller writes through its owner.
//
//   SettingsToggleRow { title: "Звук вставки"; checked: model.pasteSound; onToggled: (on) => model.pasteSound = on }
import QtQuick
import QtQuick.Templates as T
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

    T.Switch {
        id: toggle
        objectName: "settingsToggle"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 18
        checked: row.checked
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : 0.45
        Accessible.name: row.title
        Accessible.description: row.detail
        // The caller's value is the truth: flip back and ask the caller.
        onToggled: { const on = checked; checked = Qt.binding(() => row.checked); row.toggled(on) }
        indicator: Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: toggle.checked ? Theme.accentGreen : Theme.controlFill
            border.width: toggle.checked ? 0 : 1
            border.color: Theme.cardBorder
            Rectangle {
                width: parent.height - 4
                height: width
                radius: width / 2
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.12)
            }
            FocusRing { control: toggle; shapeRadius: height / 2; outset: 3 }
        }
    }
}
