// One trashed item: the countdown ring, its text, the meta line ending with the time left,
// and the restore and delete-for-ever buttons.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls

Rectangle {
    id: row
    required property string itemID
    required property string symbol
    required property string title
    required property int lines
    required property string meta
    required property string timeLeft
    required property bool warning
    required property int days
    required property bool hourglass
    required property real fraction
    signal restore()
    signal remove()

    // The round restore and delete buttons: tinted circles that grow under the pointer.
    component TrashActionButton: T.AbstractButton {
        id: button
        Accessible.onPressAction: if (button.enabled) button.clicked()
        property string symbol
        property bool destructive: false
        readonly property bool active: hovered || down
        readonly property color restoreInk: Theme.accentInk
        readonly property color deleteInk: Theme.dark ? Qt.rgba(240 / 255, 173 / 255, 153 / 255, 1) : Qt.rgba(171 / 255, 68 / 255, 58 / 255, 1)
        readonly property color ink: destructive ? (active ? deleteInk : Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.75)) : restoreInk
        readonly property color tint: destructive ? (active ? deleteInk : Theme.primaryInk) : Theme.accentGreen
        readonly property real fill: destructive ? (down ? 0.24 : hovered ? 0.16 : 0.06) : (down ? 0.34 : hovered ? 0.26 : 0.13)
        implicitWidth: 36; implicitHeight: 36
        hoverEnabled: true
        scale: down ? 0.94 : hovered ? 1.06 : 1.0
        Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        background: Rectangle { radius: 18; color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.fill) }
        contentItem: Item { SymbolIcon { anchors.centerIn: parent; width: 14; height: 14; symbol: button.symbol; color: button.ink } }
        FocusRing { control: button; outset: 2; shapeRadius: 18; hidden: !button.visualFocus }
    }

    readonly property color warningRing: Qt.rgba(216 / 255, 149 / 255, 117 / 255, 1)
    readonly property color warningText: Theme.dark ? Qt.rgba(230 / 255, 161 / 255, 137 / 255, 1) : Qt.rgba(138 / 255, 74 / 255, 44 / 255, 1)

    implicitHeight: Math.max(64, content.implicitHeight + 20)
    radius: 14
    color: area.containsMouse ? Theme.controlFill : Theme.workspaceBackground
    border.width: 0.6
    border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.35)
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.RightButton; onClicked: menu.popup() }
    // Shift+F10 and the Menu key on the row's buttons open the same menu.
    function openContextMenu() { menu.openAt(row) }
    PopoverMenu {
        id: menu
        accessibleTitle: row.title
        PopoverMenuItem { text: "Восстановить"; symbol: "arrow.uturn.backward"; onTriggered: row.restore() }
        PopoverMenuItem { text: "Удалить навсегда"; symbol: "trash"; destructive: true; onTriggered: row.remove() }
    }

    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 22
        spacing: 14
        Item {
            width: 44; height: 44
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
            Canvas {
                id: ring
                anchors.fill: parent
                readonly property color track: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.7)
                readonly property color progress: row.warning ? row.warningRing : Theme.accentGreen
                readonly property real fraction: row.fraction
                onTrackChanged: requestPaint()
                onProgressChanged: requestPaint()
                onFractionChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 3.5
                    ctx.strokeStyle = track
                    ctx.lineCap = "butt"
                    ctx.beginPath(); ctx.arc(22, 22, 19, 0, 2 * Math.PI); ctx.stroke()
                    ctx.strokeStyle = progress
                    ctx.lineCap = "round"
                    ctx.beginPath(); ctx.arc(22, 22, 19, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fraction); ctx.stroke()
                }
            }
            SymbolIcon { visible: row.hourglass; anchors.centerIn: parent; width: 13; height: 13; symbol: "hourglass"; color: row.warningText }
            Column {
                visible: !row.hourglass
                anchors.centerIn: parent
                spacing: -2
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: row.days; font.family: Theme.roundedFamily; font.pixelSize: 14; font.weight: Font.DemiBold
 color: Theme.primaryInk }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "дн."; font.pixelSize: 9; color: Theme.secondaryInk }
            }
        }
        Column {
            width: content.width - 44 - 78 - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: row.lines === 1 ? Font.DemiBold : Font.Normal
                wrapMode: Text.Wrap
                maximumLineCount: row.lines
                elide: Text.ElideRight
                color: Theme.primaryInk
            }
            Row {
                spacing: 6
                SymbolIcon { width: 11; height: 11; symbol: row.symbol; color: Theme.secondaryInk; anchors.verticalCenter: parent.verticalCenter }
                Text { text: row.meta === "" ? "" : row.meta + " · "; font.pixelSize: 12; color: Theme.secondaryInk }
                Text { text: row.timeLeft; font.pixelSize: 12; font.weight: row.warning ? Font.DemiBold : Font.Normal
                       color: row.warning ? row.warningText : Theme.secondaryInk }
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            TrashActionButton {
                symbol: "arrow.uturn.backward"
                Accessible.name: "Восстановить"
                HoverTip { text: "Восстановить" }
                onClicked: row.restore()
            }
            TrashActionButton {
                symbol: "trash"
                destructive: true
                Accessible.name: "Удалить навсегда"
                HoverTip { text: "Удалить навсегда" }
                onClicked: row.remove()
            }
        }
    }
}
