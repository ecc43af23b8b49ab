// A capsule button of a notice on deep green: white on a faint white capsule, or deep green
// on white when prominent.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: button
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (button.enabled) { if (button.checkable) button.toggle(); button.clicked() }
    property bool prominent: false
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font.pixelSize: 12
    font.weight: prominent ? Font.DemiBold : Font.Medium
    Accessible.name: text
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.prominent ? Theme.deepGreen : "white"
    }
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(1, 1, 1, button.prominent ? (button.down ? 0.8 : 1.0) : (button.down ? 0.26 : 0.14))
        FocusRing { control: button; shapeRadius: height / 2; outset: 3; ringColor: "white" }
    }
}
