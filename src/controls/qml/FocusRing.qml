// The application's keyboard-focus ring: a 2 px line in `ringColor`, `outset` px outside the
// control's shape (corner radius `shapeRadius`), shown only while the control has keyboard
// focus, `enabled` is true and `hidden` is false. It is always present, at opacity 0 when
// not shown, takes no input and is not read by assistive technologies.
//
//   FocusRing { control: button; shapeRadius: 8; outset: 3 }
import QtQuick
import Vesko.Controls

Rectangle {
    id: ring
    property Item control: parent
    property real outset: 3
    property real shapeRadius: 0
    property bool hidden: false
    property color ringColor: Theme.accentGreen
    readonly property bool focused: !control ? false
                                   : control.focusShown !== undefined ? control.focusShown
                                   : control.visualFocus !== undefined ? control.visualFocus : control.activeFocus
    readonly property bool shown: enabled && focused && !hidden

    x: -outset
    y: -outset
    width: control ? control.width + 2 * outset : 0
    height: control ? control.height + 2 * outset : 0
    radius: shapeRadius > 0 ? shapeRadius + outset : 0
    color: "transparent"
    border.width: 2
    border.color: ringColor
    opacity: shown ? 1 : 0
    Accessible.ignored: true
}
