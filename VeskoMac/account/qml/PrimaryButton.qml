import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Button {
    id: button
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (button.enabled) { if (button.checkable) button.toggle(); button.clicked() }
    required property var content
    required property string title
    Layout.fillWidth: true
    Layout.topMargin: 4
    implicitHeight: 52
    Accessible.name: button.title
    contentItem: RowLayout {
        spacing: 10
        Item { Layout.fillWidth: true }
        BusyIndicator { visible: button.content.primarySpinner; running: visible; implicitWidth: 20; implicitHeight: 20 }
        Text {
            text: button.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: button.enabled ? "white" : AuthColors.muted
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 16
        color: button.enabled ? AuthColors.accent : AuthColors.disabledFill
        opacity: button.down ? 0.8 : 1
    }
}
