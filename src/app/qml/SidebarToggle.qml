// The sidebar's collapse toggle, 36 × 36: the sidebar symbol when expanded; collapsed, the
// brand mark with a small chevron, turning into the sidebar symbol on hover or focus.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.App

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: toggle
    required property MainWindowModel windowModel
    readonly property bool expanded: windowModel.sidebarExpanded
    readonly property bool emphasised: hoverShown || focusShown
    objectName: "mac-sidebar-toggle"
    implicitWidth: 36
    implicitHeight: 36
    Accessible.name: windowModel.toggleLabel
    HoverTip { text: windowModel.toggleHelp }
    onClicked: windowModel.toggleSidebar()

    background: Rectangle {
        radius: 9
        color: toggle.emphasised ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.7) : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 160 } }
        FocusRing { control: toggle; shapeRadius: 9; outset: 3 }
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            width: 18; height: 18
            symbol: "sidebar.left"
            color: Theme.secondaryInk
            opacity: toggle.expanded || toggle.emphasised ? 1 : 0
        }
        VeskoSymbolItem {
            anchors.centerIn: parent
            width: 34; height: 25
            visible: !toggle.expanded
            opacity: toggle.emphasised ? 0 : 1
        }
        SymbolIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 21
            width: 8; height: 8
            symbol: "chevron.right"
            color: Theme.secondaryInk
            visible: !toggle.expanded
            opacity: toggle.emphasised ? 0 : 0.7
        }
    }
}
