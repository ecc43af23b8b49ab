// The workspace's page of one person: avatar, name and how the app knows them, the actions
// (rename, delete from the people), the figures, where we left off, up to five quotes and the
// newest twenty conversations; an empty state that finds the person's voice in a recording.
// Clicks hand the conversation back to the workspace (open); a confirmed deletion ends with
// removed().
//
//   ConversationPersonPage { engine: conversations; personID: id
//                            onOpen: (recordID, moment) => ...; onRemoved: ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

ScrollView {
    id: page
    required property Conversations.ConversationsEngine engine
    required property string personID
    /// `moment`: seconds from the start of the recording, or undefined for none.
    signal open(string recordID, var moment)
    signal removed()
    readonly property alias person: person

    ConversationPersonModel {
        id: person
        engine: page.engine
        personID: page.personID
        onRemoved: page.removed()
    }

    contentWidth: availableWidth

    component Chip: Rectangle {
        property alias text: chipText.text
        implicitWidth: chipText.implicitWidth + 20
        implicitHeight: 24
        radius: 12
        color: Theme.cardFill
        Text { id: chipText; anchors.centerIn: parent; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.secondaryInk }
    }
    component Card: T.AbstractButton {
        id: cardButton
        default property alias content: cardColumn.data
        property real inset: 14
        property real gap: 3
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 2 * inset
        hoverEnabled: true
        background: Rectangle { radius: 12; color: Theme.cardFill }
        contentItem: Item {
            ColumnLayout {
                id: cardColumn
                x: cardButton.inset
                y: cardButton.inset
                width: cardButton.width - 2 * cardButton.inset
                spacing: cardButton.gap
            }
        }
    }

    ColumnLayout {
        width: page.availableWidth - 72
        x: 36
        spacing: 24

        RowLayout {
            Layout.topMargin: 24
            spacing: 16
            PersonAvatar { initials: person.initials; tint: ConversationPalette.speakerColor(person.paletteIndex); size: 64; letterSize: 22 }
            ColumnLayout {
                spacing: 4
                Text { text: person.name; textFormat: Text.PlainText; font.pixelSize: 26; font.bold: true; color: Theme.primaryInk }
                Text { text: person.identityLine; font.pixelSize: 14; color: Theme.secondaryInk }
            }
            Item { Layout.fillWidth: true }
            ToolbarIconButton {
                id: actionsButton
                visible: person.hasActions
                symbol: "ellipsis"
                symbolSize: 15
                Accessible.name: qsTr("Действия с человеком")
                HoverTip { text: qsTr("Действия с человеком") }
                onClicked: actions.visible ? actions.close() : actions.open()
                Popup {
                    id: actions
                    focus: true
                    y: -height - 6
                    x: actionsButton.width - width
                    width: 230
                    padding: 8
                    background: Rectangle { radius: 10; color: Theme.popoverBackground; border.color: Theme.cardBorder }
                    contentItem: ColumnLayout {
                        spacing: 2
                        PopoverRow {
                            Layout.fillWidth: true
                            text: qsTr("Переименовать")
                            symbol: "pencil"
                            onClicked: { actions.close(); renameSheet.open() }
                        }
                        Rectangle { Layout.fillWidth: true; Layout.leftMargin: 10; Layout.rightMargin: 10; implicitHeight: 1; color: Theme.cardBorder }
                        PopoverRow {
                            Layout.fillWidth: true
                            text: qsTr("Удалить из людей")
                            symbol: "trash"
                            destructive: true
                            onClicked: { actions.close(); deleteSheet.open() }
                        }
                    }
                }
            }
        }

        RowLayout {
            visible: person.hasConversations
            spacing: 8
            Chip { text: person.countText }
            Chip { text: person.lengthText }
            Chip { text: person.lastText }
        }

        Card {
            visible: person.hasLeftOff
            inset: 16
            gap: 7
            onClicked: page.open(person.leftOffRecordID, undefined)
            Text { text: qsTr("На чём остановились"); font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk }
            Text { Layout.fillWidth: true; text: person.leftOffText; textFormat: Text.PlainText; font.pixelSize: 18; wrapMode: Text.WordWrap; color: Theme.primaryInk }
            Text { text: person.leftOffMeta; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
        }

        ColumnLayout {
            visible: person.quotes.count > 0
            Layout.fillWidth: true
            spacing: 8
            Text { text: qsTr("Важные мысли"); font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk }
            Repeater {
                model: person.quotes
                delegate: Card {
                    id: quoteCard
                    required property string recordID
                    required property string quote
                    required property string meta
                    required property real start
                    gap: 5
                    HoverTip { text: qsTr("Открыть этот момент") }
                    onClicked: page.open(recordID, start)
                    Text { Layout.fillWidth: true; text: quoteCard.quote; textFormat: Text.PlainText; font.pixelSize: 18; lineHeight: 1.15; wrapMode: Text.WordWrap; color: Theme.primaryInk }
                    Text { text: quoteCard.meta; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                }
            }
        }

        ColumnLayout {
            visible: person.hasConversations
            Layout.fillWidth: true
            spacing: 8
            Text { text: qsTr("Разговоры"); font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk }
            Repeater {
                model: person.cards
                delegate: Card {
                    id: conversationCard
                    required property string recordID
                    required property string title
                    required property string meta
                    required property string preview
                    onClicked: page.open(recordID, undefined)
                    Text { Layout.fillWidth: true; text: conversationCard.title; textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.Medium; elide: Text.ElideRight; color: Theme.primaryInk }
                    Text { text: conversationCard.meta; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                    Text {
                        visible: conversationCard.preview.length > 0
                        Layout.fillWidth: true
                        text: conversationCard.preview
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.secondaryInk
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }

        // The texts fill the column: a layout is no wider than its widest child that does not,
        // and the state would sit off the page's centre.
        ColumnLayout {
            objectName: "emptyState"
            visible: !person.hasConversations
            Layout.fillWidth: true
            spacing: 12
            ConversationArtwork { Layout.alignment: Qt.AlignHCenter; name: "ConversationPersonArtwork"; artworkWidth: 220; artworkHeight: 150 }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Ваша история появится здесь")
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Найди запись и отметь голос этого человека.")
                font.pixelSize: 14
                color: Theme.secondaryInk
            }
            ActionButton {
                Layout.alignment: Qt.AlignHCenter
                visible: person.canFindConversation
                primary: true
                text: qsTr("Найти разговор")
                onClicked: attachLoader.active = true
            }
        }
        Item { implicitHeight: 24 }
    }

    Loader {
        id: attachLoader
        active: false
        sourceComponent: ConversationAttachSheet {
            engine: page.engine
            personID: page.personID
            visible: true
            onDone: attachLoader.active = false
        }
    }
    Conversations.ConversationRenameSheet {
        id: renameSheet
        initialText: person.name
        heading: qsTr("Имя")
        placeholder: qsTr("Имя")
        // Saved once the name has more than spaces and tabs, as the conversations' titles.
        savable: function(text) { return /[^ \t]/.test(text) }
        onSave: (text) => person.rename(text)
    }
    ConfirmationSheet {
        id: deleteSheet
        title: person.deleteTitle
        message: qsTr("Разговоры останутся, подписи у реплик тоже.")
        actionTitle: qsTr("Удалить")
        destructive: true
        onConfirmed: person.remove()
    }
}
