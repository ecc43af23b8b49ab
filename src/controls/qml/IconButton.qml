// A 40 px circle around a symbol: tinted green when `accent`, else neutral.
//
//   IconButton { symbol: "play.fill"; Accessible.name: qsTr("Воспроизвести") }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (control.enabled) { if (control.checkable) control.toggle(); control.clicked() }
    property string symbol
    property bool accent: false
    property real symbolSize: 16
    readonly property color ink: accent ? Theme.accentInk : Theme.primaryInk

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    padding: 0
    implicitWidth: 40
    implicitHeight: 40
    opacity: enabled ? 1 : 0.45
    containmentMask: RoundedMask { item: control; radius: 20 }
    Accessible.name: text

    SymbolEffect { id: press; active: control.down }

    contentItem: Item {
        ButtonLabel {
            anchors.centerIn: parent
            symbol: control.symbol
            text: control.symbol.length > 0 ? "" : control.text
            color: control.ink
            font: control.font
            symbolSize: control.symbolSize
            bounces: press.count
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.accent ? Theme.accentSoft : Theme.controlFill
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.primaryFill
            opacity: control.down ? 0.09 : control.hoverShown ? 0.04 : 0
        }
        FocusRing { control: control; shapeRadius: 20; outset: 3 }
    }
}
