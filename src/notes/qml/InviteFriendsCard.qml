// The invite card above the notes: "Позови друзей в Vesko" with "Пригласить" and "Не сейчас",
// side by side when both fit at their natural widths, else stacked with "Пригласить" on top.
//
//   InviteFriendsCard { cardPalette: AcquisitionCardPalette {}; onInvite: strip.openFriends() }
import QtQuick
import Vesko.Controls

Rectangle {
    id: card
    required property AcquisitionCardPalette cardPalette
    signal invite()
    signal close()

    objectName: "mac-invite-friends-card"
    implicitHeight: column.implicitHeight + 32
    radius: 18
    color: cardPalette.fill
    border.width: 1
    border.color: Qt.rgba(cardPalette.ink.r, cardPalette.ink.g, cardPalette.ink.b, 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14
        Row {
            width: parent.width
            spacing: 12
            EarlyAccessBadge { symbol: "gift"; cardPalette: card.cardPalette }
            Text {
                id: title
                width: parent.width - 42
                anchors.verticalCenter: parent.verticalCenter
                text: "Позови друзей в Vesko"
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.cardPalette.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Grid {
            id: buttons
            objectName: "mac-invite-buttons"
            readonly property bool sideBySide: invite.implicitWidth + 8 + later.implicitWidth <= width
            width: parent.width
            columns: sideBySide ? 2 : 1
            spacing: 8
            EarlyAccessButton {
                id: invite
                objectName: "mac-invite-accept"
                width: buttons.sideBySide ? (buttons.width - 8) / 2 : buttons.width
                title: "Пригласить"
                primary: true
                cardPalette: card.cardPalette
                onClicked: card.invite()
            }
            EarlyAccessButton {
                id: later
                objectName: "mac-invite-close"
                width: invite.width
                title: "Не сейчас"
                primary: false
                cardPalette: card.cardPalette
                onClicked: card.close()
            }
        }
    }
}
