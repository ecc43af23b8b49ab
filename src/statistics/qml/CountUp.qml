// A figure that counts from its old to its new value over 0.75 s (ease out), or jumps under
// reduced motion; `format` turns the rounded figure into its text.
import QtQuick
import Vesko.Controls

Text {
    id: count
    required property real value
    property var format: function (v) { return String(Math.round(v)) }
    property real shown: value
    text: format(shown)
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: !visible
    Behavior on shown { enabled: !Theme.reduceMotion; NumberAnimation { duration: 750; easing.type: Easing.OutCubic } }
}
