// The sidebar entry that offers the iPhone application: the phone symbol, and when the
// sidebar is expanded "Vesko на iPhone" over "Установка и QR-код". The window decides when it
// shows and what a click opens.
//
//   IPhoneSidebarItem { expanded: sidebar.expanded; onOpen: window.openIPhoneOffer() }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: entry
    required property bool expanded
    signal open()
    objectName: "mac-sidebar-iphone"
    implicitHeight: expanded ? 54 : 42
    leftPadding: 12
    rightPadding: 12
    Accessible.name: "Vesko на iPhone — установка и QR-код"
    HoverTip { text: "Vesko на iPhone — установка и QR-код" }
    onClicked: entry.open()

    background: Rectangle {
        radius: 10
        color: entry.hovered ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6) : "transparent"
        FocusRing { control: entry; shapeRadius: 10; outset: 3 }
    }
    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: entry.expanded ? 22 : entry.availableWidth
            Layout.fillHeight: true
            SymbolIcon { anchors.centerIn: parent; width: 17; height: 17; symbol: "iphone"; color: Theme.secondaryInk }
        }
        ColumnLayout {
            visible: entry.expanded
            spacing: 3
            Layout.fillWidth: true
            Text { text: "Vesko на iPhone"; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryInk }
            Text { text: "Установка и QR-код"; font.pixelSize: 11; color: Theme.secondaryInk }
        }
    }
}
