import QtQuick
import Vesko.Overlay

// The panel background: translucent dark fill, a 1-pt inner border and a soft shadow.
Item {
    id: surface
    property real radius: 22

    Rectangle { // shadow, 2 pt down
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: surface.radius
        color: CapsulePalette.shadow
        opacity: 0.6
    }
    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: CapsulePalette.surface
        border.width: 1
        border.color: CapsulePalette.border
    }
}
