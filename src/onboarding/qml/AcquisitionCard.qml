// The prompt card that asks how the user came to Vesko: six channel tiles, a detail field for
// four of them, then the thanks. The model decides everything; this only draws it.
//
//   AcquisitionCard { width: parent.width; card: strip.acquisitionCard; colors: cardPalette }
import QtQuick
import QtQuick.Controls
import Vesko.Artwork
import Vesko.Controls
import Vesko.Onboarding

PromptCardFrame {
    id: root
    objectName: "acquisitionCard"
    required property AcquisitionCardModel card
    readonly property bool animate: !Theme.reduceMotion
    Accessible.role: Accessible.Grouping
    Accessible.name: "Как Vesko попал к тебе?"

    Behavior on implicitHeight { enabled: root.animate; SpringAnimation { spring: 4.5; damping: 0.55 } }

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
            kind: "channels"
            symbols: root.card.symbols
            selected: root.card.selected
            thanked: root.card.thanked
            Accessible.ignored: true
        }
    }

    Item {
        visible: !root.card.thanked
        width: parent.width
        height: header.implicitHeight
        Column {
            id: header
            width: parent.width - close.width - 14
            spacing: 5
            Text {
                width: parent.width
                text: "Как Vesko попал к тебе?"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: root.colors.text
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                text: "Один вопрос — и мы поймём, где о нас рассказывать. Будем очень благодарны!"
                font.pixelSize: 13
                color: root.colors.secondary
                wrapMode: Text.WordWrap
            }
        }
        AbstractButton {
            id: close
            objectName: "closeButton"
            anchors.right: parent.right
            width: 28
            height: 28
            Accessible.name: "Закрыть"
            contentItem: Item {
                SymbolIcon { anchors.centerIn: parent; width: 11; height: 11; symbol: "xmark"; color: root.colors.secondary }
            }
            FocusRing { control: close; shapeRadius: 14; outset: 0 }
            onClicked: root.card.close()
        }
    }

    Grid {
        id: tiles
        objectName: "tiles"
        visible: !root.card.thanked
        width: parent.width
        spacing: 8
        columns: Math.max(1, Math.floor((width + spacing) / (124 + spacing)))
        readonly property real cellWidth: (width - (columns - 1) * spacing) / columns
        Repeater {
            model: root.card
            AbstractButton {
                id: tile
                required property int index
                required property string title
                required property string subtitle
                required property string symbol
                required property bool chosen
                required property string accessibleName
                width: tiles.cellWidth
                height: 50
                Accessible.name: accessibleName
                Accessible.selected: chosen
                onClicked: root.card.choose(index)
                background: Rectangle {
                    radius: 14
                    color: root.colors.tile
                    border.width: tile.chosen ? 1.5 : 1
                    border.color: tile.chosen ? root.colors.ink : Qt.rgba(root.colors.ink.r, root.colors.ink.g, root.colors.ink.b, 0.10)
                    Behavior on border.width { enabled: root.animate; NumberAnimation { duration: 200 } }
                    FocusRing { control: tile; shapeRadius: 14; outset: 3 }
                }
                contentItem: Row {
                    leftPadding: 10
                    rightPadding: 10
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        radius: 16
                        color: tile.chosen ? root.colors.ink : Qt.rgba(root.colors.ink.r, root.colors.ink.g, root.colors.ink.b, 0.12)
                        BouncingSymbol {
                            anchors.centerIn: parent
                            size: 15
                            symbol: tile.symbol
                            color: tile.chosen ? "#ffffff" : root.colors.ink
                            bounces: tile.bounces
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: tile.width - 20 - 32 - 10
                        spacing: 1
                        Text {
                            width: parent.width
                            text: tile.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: root.colors.text
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: tile.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 9
                            color: root.colors.secondary
                            elide: Text.ElideRight
                        }
                    }
                }
                // The symbol bounces once whenever the tile's chosen state changes.
                property int bounces: 0
                onChosenChanged: bounces++
            }
        }
    }

    Row {
        id: detailRow
        objectName: "detailRow"
        visible: !root.card.thanked && root.card.asksForDetail
        width: parent.width
        spacing: 8
        opacity: visible ? 1 : 0
        Behavior on opacity { enabled: root.animate; NumberAnimation { duration: 250 } }
        InputField {
            id: detailField
            objectName: "detailField"
            width: parent.width - send.width - 8
            height: Math.max(40, implicitHeight)
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 12
            rightPadding: 12
            text: root.card.detail
            placeholderText: root.card.detailPrompt
            placeholderTextColor: root.colors.secondary
            color: root.colors.text
            font.pixelSize: 13
            focus: root.card.detailFocused
            onTextEdited: root.card.detail = text
            onActiveFocusChanged: root.card.detailFocused = activeFocus
            onAccepted: root.card.send()
            background: Rectangle {
                radius: 12
                color: root.colors.tile
                border.width: 1
                border.color: Qt.rgba(root.colors.ink.r, root.colors.ink.g, root.colors.ink.b, 0.14)
            }
            Connections {
                target: root.card
                function onDetailFocusedChanged() {
                    if (root.card.detailFocused)
                        detailField.forceActiveFocus()
                }
            }
        }
        AbstractButton {
            id: send
            objectName: "sendButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.card.canSend
            height: 40
            leftPadding: 16
            rightPadding: 16
            Accessible.name: "Отправить"
            contentItem: Text {
                text: "Отправить"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#ffffff"
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 12
                color: root.colors.ink
                opacity: send.enabled ? 1 : 0.4
            }
            FocusRing { control: send; shapeRadius: 12; outset: 3 }
            onClicked: root.card.send()
        }
    }

    Column {
        objectName: "thanks"
        visible: root.card.thanked
        width: parent.width
        spacing: 3
        opacity: visible ? 1 : 0
        Behavior on opacity { enabled: root.animate; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Text {
            text: "Спасибо!"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.colors.text
        }
        Text {
            width: parent.width
            text: "Это правда помогает нам расти."
            font.pixelSize: 13
            color: root.colors.secondary
            wrapMode: Text.WordWrap
        }
    }
}
