// The animated brand logo of the sidebar; a click plays one short effect. It redraws only
// while an effect plays.
//
//   SidebarLogo { floorDepth: 300 }
import QtQuick
import Vesko.Controls

Item {
    id: root
    property alias floorDepth: logo.floorDepth
    readonly property SidebarLogoItem item: logo
    implicitWidth: logo.implicitWidth
    implicitHeight: logo.implicitHeight

    Accessible.role: Accessible.Graphic
    Accessible.name: "Vesko"

    SidebarLogoItem {
        id: logo
        anchors.fill: parent
        Accessible.ignored: true
    }
    FrameAnimation {
        running: logo.playing
        onTriggered: logo.advance()
    }
    TapHandler { onTapped: logo.tap() }
}
