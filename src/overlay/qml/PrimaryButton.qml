import QtQuick
import Vesko.Overlay

// The capsule's filled text button.
Item {
    id: button
    property string text
    property real buttonHeight: 28
    property real cornerRadius: 9
    signal clicked()
    implicitWidth: label.implicitWidth + 24
    implicitHeight: buttonHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: button.cornerRadius
        color: CapsulePalette.primary
        opacity: mouse.pressed ? 0.78 : (mouse.containsMouse ? 0.9 : 1)
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        color: CapsulePalette.onPrimary
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.clicked() }
}
