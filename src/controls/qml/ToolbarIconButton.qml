// A 36 px rounded square around a symbol, visible only on hover or press, or always when
// `accent` (then green, weakest at rest).
//
//   ToolbarIconButton { symbol: "plus"; Accessible.name: qsTr("Добавить") }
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
    readonly property real fillOpacity: accent ? (down ? 0.8 : hoverShown ? 1.0 : 0.65)
                                               : (down ? 0.9 : hoverShown ? 0.65 : 0)

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    padding: 0
    implicitWidth: 36
    implicitHeight: 36
    opacity: enabled ? 1 : 0.45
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
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: control.accent ? Theme.accentSoft : Theme.controlFill
            opacity: control.fillOpacity
        }
        FocusRing { control: control; shapeRadius: 9; outset: 3 }
    }
}
