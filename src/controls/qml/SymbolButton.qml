// A bare symbol or text button: the label alone, at opacity 0.75 while pressed, its symbol
// bouncing down once per press. The focus ring lies 2 px outside its bounds (corner radius
// `focusRadius`); a caller that rings a larger shape of its own sets `showsFocusRing: false`.
//
//   SymbolButton { symbol: "xmark"; Accessible.name: qsTr("Закрыть"); onClicked: ... }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (control.enabled) { if (control.checkable) control.toggle(); control.clicked() }
    property string symbol
    property color color: Theme.primaryInk
    property real symbolSize: font.pixelSize + 2
    readonly property int presses: press.count

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus
    property bool showsFocusRing: true
    property real focusRadius: 6
    property real focusOutset: 2

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    padding: 0
    font.pixelSize: 13
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: !enabled ? 0.45 : down ? 0.75 : 1
    Accessible.name: text

    SymbolEffect { id: press; active: control.down }
    FocusRing { control: control; shapeRadius: control.focusRadius; outset: control.focusOutset; enabled: control.showsFocusRing }

    contentItem: ButtonLabel {
        text: control.text
        symbol: control.symbol
        color: control.color
        font: control.font
        symbolSize: control.symbolSize
        bounces: press.count
    }
}
