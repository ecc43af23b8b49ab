// The gift button of the collapsed rail.
import QtQuick
import QtQuick.Controls
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: gift
    objectName: "mac-sidebar-invite"
    Accessible.name: "Пригласить друга"
    HoverTip { text: "Пригласить друга" }
    implicitHeight: 42
    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 42; height: 42; radius: 10
            color: Qt.rgba(Theme.warmOrange.r, Theme.warmOrange.g, Theme.warmOrange.b, gift.hovered ? 0.32 : 0.2)
            SymbolIcon { anchors.centerIn: parent; width: 19; height: 19; symbol: "gift"; color: Theme.destructiveInk }
            FocusRing { control: gift; shapeRadius: 10; outset: 2 }
        }
    }
}
