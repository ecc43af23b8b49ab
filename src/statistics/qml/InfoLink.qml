// The small "info" link beside the time saved: the circled i and its title in green ink, on a
// tinted capsule while hovered. Its tooltip and accessible name stay the same whatever the title.
import QtQuick
import QtQuick.Controls
import Vesko.Controls

AbstractButton {
    id: link
    property string title
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 6
    opacity: down ? 0.75 : 1
    hoverEnabled: true
    Accessible.name: "Как считаем сэкономленное время"
    HoverTip { text: "Как считаем сэкономленное время" }
    background: Rectangle {
        radius: height / 2
        color: link.hovered ? Theme.accentSoft : "transparent"
        FocusRing { control: link; shapeRadius: height / 2; outset: 2 }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 3
            SymbolIcon { width: 11; height: 11; anchors.verticalCenter: parent.verticalCenter; symbol: "info.circle"; color: Theme.accentInk }
            Text { text: link.title; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.accentInk }
        }
    }
}
