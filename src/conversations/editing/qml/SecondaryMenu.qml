// A small popover menu (236 px wide) that a secondary click anywhere on the parent opens at
// the click point. The host puts the rows inside and closes it from their actions; Escape and
// a click outside close it too. Disabled, it lets secondary clicks reach what lies beneath.
//
//   SecondaryMenu {
//       anchors.fill: parent
//       PopoverRow { width: parent.width; text: "Скопировать"; symbol: "doc.on.doc"; onClicked: ... }
//   }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationEditing

Item {
    id: menu
    property bool isPresented: false
    /// Where the last secondary click fell, as a unit point; the centre at first.
    property point anchor: Qt.point(0.5, 0.5)
    default property alias rows: column.data
    readonly property alias popup: popup

    function openAt(unit) {
        menu.anchor = unit
        menu.isPresented = true
    }

    SecondaryClick {
        anchors.fill: parent
        enabled: menu.enabled
        onSecondaryClicked: (unit) => menu.openAt(unit)
    }

    T.Popup {
        implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
        id: popup
        objectName: "secondaryMenu"
        parent: menu
        width: 236
        padding: 8
        margins: 8 // keeps the popover inside the window
        x: Math.round(menu.anchor.x * menu.width - width / 2)
        // The arrow edge is the bottom one: the menu opens above the click.
        y: Math.round(menu.anchor.y * menu.height - height - 4)
        visible: menu.isPresented
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onClosed: menu.isPresented = false
        background: Rectangle {
            color: Theme.popoverBackground
            radius: 10
            border.color: Theme.cardBorder
            border.width: 1
            SoftShadow { target: parent; cornerRadius: 10; blur: 12; offsetY: 4; strength: 0.12 }
        }
        contentItem: Column {
            id: column
            spacing: 4
        }
    }
}
