// A capsule 44 px high: filled green when `prominent`, tinted green when `accent`, else
// neutral. Label 14 px medium.
//
//   PillButton { text: qsTr("Обработать все"); prominent: true }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (control.enabled) { if (control.checkable) control.toggle(); control.clicked() }
    property string symbol
    property bool prominent: false
    property bool accent: false
    readonly property color ink: prominent ? "white" : accent ? Theme.accentInk : Theme.primaryInk

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    font.pixelSize: 14
    font.weight: Font.Medium
    leftPadding: prominent ? 20 : 17
    rightPadding: leftPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 44
    opacity: enabled ? 1 : 0.45
    containmentMask: RoundedMask { item: control; radius: control.height / 2 }
    Accessible.name: text

    SymbolEffect { id: press; active: control.down }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        ButtonLabel {
            id: label
            anchors.centerIn: parent
            text: control.text
            symbol: control.symbol
            color: control.ink
            font: control.font
            bounces: press.count
        }
    }
    background: Rectangle {
        radius: height / 2
        color: control.prominent ? Theme.accentGreen : control.accent ? Theme.accentSoft : Theme.controlFill
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.primaryFill
            opacity: control.down ? 0.09 : control.hoverShown ? 0.035 : 0
        }
        FocusRing { control: control; shapeRadius: height / 2; outset: 3 }
    }
}
