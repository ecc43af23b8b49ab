// The ordinary action button of the application (settings, sheets, notices, workspaces):
// a rounded rectangle, at least 32 px high, green with white text when `primary`, pale red
// with red text when `destructive` (primary wins), else neutral. Label 13 px medium, one line.
//
//   ActionButton { text: qsTr("Удалить"); destructive: true; onClicked: ... }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (control.enabled) { if (control.checkable) control.toggle(); control.clicked() }
    property string symbol
    property bool primary: false
    property bool destructive: false
    readonly property color ink: primary ? "white" : destructive ? Theme.destructiveInk : Theme.primaryInk

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    opacity: enabled ? 1 : 0.45
    containmentMask: RoundedMask { item: control; radius: 8 }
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
        radius: 8
        color: control.primary ? Theme.accentGreen : control.destructive ? Theme.destructiveFill : Theme.controlFill
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.primaryFill
            opacity: control.down ? 0.08 : control.hoverShown ? 0.035 : 0
        }
        FocusRing { control: control; shapeRadius: 8; outset: 3 }
    }
}
