// One entry of the word list: the spelling, its variants (two lines at most) and a chevron.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: card
    // Filled by the list's model roles.
    required property string word
    required property string alternativesText
    required property bool selected
    required property bool highlighted

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    implicitHeight: Math.max(54, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: word
    Accessible.selected: selected

    contentItem: Row {
        spacing: 8
        Column {
            width: card.availableWidth - chevron.width - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                text: card.word
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.selected ? Theme.accentInk : Theme.primaryInk
            }
            Text {
                width: parent.width
                visible: card.alternativesText.length > 0
                text: card.alternativesText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.secondaryInk
            }
        }
        SymbolIcon {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            width: 9
            height: 9
            color: card.selected ? Theme.accentInk : Theme.secondaryInk
            opacity: card.selected ? 1 : 0.45
        }
    }
    background: Rectangle {
        radius: 12
        color: card.highlighted ? Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.2)
             : card.selected ? Theme.accentSoft
             : card.hovered ? Theme.controlFill : Theme.cardBackground
        border.width: card.highlighted ? 1 : 0.6
        border.color: card.highlighted ? Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.7)
                    : card.selected ? "transparent"
                    : Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.35)
    }
}
