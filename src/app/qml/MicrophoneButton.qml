// The microphone row's control: the chosen input's name; a click opens the microphone picker.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: button
    objectName: "microphoneButton"
    property string title
    implicitWidth: 190
    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Read as a combo box named "Микрофон", the chosen input as the description.
    readonly property bool readsAsComboBox: true
    // Return opens it as Space does, whichever keys the desktop's theme gives buttons.
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()
    Accessible.role: Accessible.ComboBox
    Accessible.name: "Микрофон"
    Accessible.description: title
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (button.enabled) button.clicked()
    contentItem: Row {
        spacing: 7
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "mic"
            width: 12
            height: 12
            color: Theme.secondaryInk
        }
        Text {
            width: button.availableWidth - 19 - 16
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.primaryInk
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            width: 9
            height: 9
            color: Theme.secondaryInk
        }
    }
    background: Rectangle {
        radius: 8
        color: Theme.controlFill
        opacity: button.down ? 0.75 : 1
        FocusRing { control: button; shapeRadius: 8; outset: 3 }
    }
}
