// The prompt card that asks for the user's first name, then greets them by it. The model
// decides everything; this only draws it.
//
//   NamePromptCard { width: parent.width; card: strip.nameCard; colors: cardPalette }
import QtQuick
import QtQuick.Controls
import Vesko.Artwork
import Vesko.Controls
import Vesko.Onboarding

PromptCardFrame {
    id: root
    objectName: "name-prompt-card"
    required property NamePromptCardModel card
    readonly property bool animate: !Theme.reduceMotion
    Accessible.role: Accessible.Grouping
    Accessible.name: "Давай познакомимся"

    // The artwork reaches the card's sides and top: pulled out 18 points on both sides,
    // 10 at the top and 6 at the bottom.
    Item {
        width: parent.width
        height: art.height - 16
        RibbonPromptArt {
            id: art
            objectName: "promptArt"
            x: -18
            y: -10
            width: parent.width + 36
            height: 92
            kind: "name"
            name: root.card.artworkText
            saved: root.card.saved
            tick: root.card.tick
            Accessible.ignored: true
        }
    }

    Column {
        visible: !root.card.saved
        width: parent.width
        spacing: 5
        Text {
            width: parent.width
            text: "Давай познакомимся"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.colors.text
            wrapMode: Text.WordWrap
        }
        Text {
            width: parent.width
            text: "Как тебя зовут? Имя появится в профиле — поменять его можно в любой момент."
            font.pixelSize: 13
            color: root.colors.secondary
            wrapMode: Text.WordWrap
        }
    }

    Row {
        visible: !root.card.saved
        width: parent.width
        spacing: 8
        InputField {
            id: field
            objectName: "nameField"
            width: parent.width - save.width - 8
            height: Math.max(40, implicitHeight)
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 12
            rightPadding: 12
            enabled: !root.card.saving
            text: root.card.name
            placeholderText: "Имя"
            placeholderTextColor: root.colors.secondary
            color: root.colors.text
            font.pixelSize: 13
            Accessible.name: "Имя"
            onTextEdited: {
                root.card.name = text
                // The model keeps at most 60 characters.
                if (text !== root.card.name)
                    text = Qt.binding(() => root.card.name)
            }
            onActiveFocusChanged: root.card.focused = activeFocus
            onAccepted: root.card.save()
            background: Rectangle {
                radius: 12
                color: root.colors.tile
                border.width: 1
                border.color: Qt.rgba(root.colors.ink.r, root.colors.ink.g, root.colors.ink.b, field.activeFocus ? 0.5 : 0.14)
            }
        }
        AbstractButton {
            id: save
            objectName: "saveButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.card.canSave
            height: 40
            leftPadding: 16
            rightPadding: 16
            Accessible.name: "Сохранить"
            contentItem: Row {
                spacing: 6
                Spinner {
                    visible: root.card.saving
                    running: visible
                    width: 14
                    height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    palette.dark: "#ffffff"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Сохранить"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "#ffffff"
                }
            }
            background: Rectangle {
                radius: 12
                color: root.colors.ink
                opacity: save.enabled ? 1 : 0.4
            }
            onClicked: root.card.save()
        }
    }

    Row {
        objectName: "errorLine"
        visible: !root.card.saved && root.card.error.length > 0
        width: parent.width
        spacing: 4
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 11; height: 11; symbol: "exclamationmark.circle"; color: root.colors.accent }
        Text {
            width: parent.width - 15
            text: root.card.error
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: root.colors.accent
            wrapMode: Text.WordWrap
        }
    }

    Column {
        objectName: "greeting"
        visible: root.card.saved
        width: parent.width
        spacing: 3
        opacity: visible ? 1 : 0
        Behavior on opacity { enabled: root.animate; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Text {
            width: parent.width
            text: root.card.greeting
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.colors.text
            wrapMode: Text.WordWrap
        }
        Text {
            text: "Имя сохранено в профиле."
            font.pixelSize: 13
            color: root.colors.secondary
        }
    }
}
