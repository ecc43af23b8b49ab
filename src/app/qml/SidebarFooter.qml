// The invitation card of the expanded sidebar: a gift picture and "Пригласить друзей".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: card
    objectName: "mac-sidebar-invite"
    Accessible.name: "Пригласить друзей"
    padding: 0

    background: Rectangle {
        radius: 14
        color: Theme.cardFill
        border.width: 1
        border.color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, card.hovered ? 0.3 : 0)
        Behavior on border.color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 180; easing.type: Easing.OutQuad } }
        FocusRing { control: card; shapeRadius: 14; outset: 2 }
    }
    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 112
            color: Qt.rgba(Theme.cardFill.r, Theme.cardFill.g, Theme.cardFill.b, 0.65)
            radius: 14
            SymbolIcon { anchors.centerIn: parent; width: 64; height: 64; symbol: "gift"; color: Theme.accentInk }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12; Layout.rightMargin: 12; Layout.topMargin: 11; Layout.bottomMargin: 13
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: "Пригласить друзей"
                wrapMode: Text.WordWrap
                font.pixelSize: 13; font.bold: true
                color: Theme.accentInk
            }
            SymbolIcon { width: 10; height: 10; symbol: "arrow.up.right"; color: Theme.accentInk }
        }
    }
}
