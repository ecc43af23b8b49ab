// "Сохранить" (prominent, green) and "Отмена" of the word editor: 36 high, never squeezed.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    property bool prominent: false
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 18
    rightPadding: 18
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45
    Accessible.name: text

    SymbolEffect { id: press; active: control.down }

    contentItem: ButtonLabel {
        text: control.text
        color: control.prominent ? "white" : Theme.primaryInk
        font: control.font
        bounces: press.count
    }
    background: Rectangle {
        radius: 10
        color: control.prominent ? Theme.accentGreen : Theme.controlFill
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.primaryFill
            opacity: control.down ? 0.09 : control.hovered ? 0.035 : 0
        }
        FocusRing { control: control; shapeRadius: 10; outset: 3 }
    }
}
