// A symbol that bounces once each time `bounces` grows: downward for presses, upward for
// hovers. SymbolEffect supplies the count (and keeps it still under reduce motion).
import QtQuick
import Vesko.Controls

Item {
    id: root
    property string symbol
    property color color: Theme.primaryInk
    property real size: 14
    property int bounces: 0
    property bool downward: true
    readonly property bool valid: icon.valid

    implicitWidth: size
    implicitHeight: size

    SymbolIcon {
        id: icon
        anchors.fill: parent
        symbol: root.symbol
        color: root.color
        transform: Translate { id: shift }
    }

    onBouncesChanged: if (!Theme.reduceMotion) bounce.restart()

    SequentialAnimation {
        id: bounce
        NumberAnimation {
            target: shift; property: "y"; to: (root.downward ? 0.22 : -0.22) * root.size
            duration: 90; easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: shift; property: "y"; to: 0
            duration: 220; easing.type: Easing.OutBack; easing.overshoot: 2.2
        }
    }
}
