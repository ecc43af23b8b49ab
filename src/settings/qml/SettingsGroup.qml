// A titled card of settings rows. The card adds no separators: callers put SettingsDivider
// between rows where they want one.
//
//   SettingsGroup { title: "Звуки"; SettingsToggleRow { title: "Звук начала"; ... } }
import QtQuick
import Vesko.Controls

Column {
    id: group
    property string title
    default property alias content: card.data
    spacing: 10

    Text {
        x: 2
        width: group.width - 2
        text: group.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.secondaryInk
        wrapMode: Text.Wrap
    }
    Rectangle {
        width: group.width
        height: card.implicitHeight
        radius: 12
        color: Theme.cardBackground
        border.width: 1
        border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)
        Column {
            id: card
            width: parent.width
            spacing: 0
        }
    }
}
