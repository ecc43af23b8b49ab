import QtQuick
import Vesko.Overlay

// The 272-pt ribbon with the timer on its dot and a control at each edge.
Item {
    id: row
    property real level: 0
    property bool busy: false
    property alias timerStartedAt: timer.startedAt
    property alias timerDeadline: timer.deadline
    property alias timerLabel: timer.label
    property Component leading
    property Component trailing
    width: 272
    height: 40

    CapsuleRibbon {
        anchors.fill: parent
        level: row.level
        busy: row.busy
        leadingInset: 43
        trailingInset: 43
        dotRadius: 16
        showsStop: false
        Accessible.role: Accessible.Animation
        Accessible.name: accessibleName
    }
    CapsuleTimer {
        id: timer
        anchors.centerIn: parent
        onDot: true
    }
    Loader { x: 5; anchors.verticalCenter: parent.verticalCenter; sourceComponent: row.leading }
    Loader { x: row.width - 5 - width; anchors.verticalCenter: parent.verticalCenter; sourceComponent: row.trailing }
}
