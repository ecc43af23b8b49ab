// The card in the main window's top trailing corner that a conversation's summary is ready (or
// was updated): a click on the text opens it, the cross closes the card.
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing

Rectangle {
    id: card
    property string title
    property bool updated: false
    signal open()
    signal dismiss()

    objectName: "conversation-summary-complete"
    width: 340
    height: row.implicitHeight + 32
    radius: 16
    color: Theme.popoverBackground
    border.width: 1
    border.color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.2)
    Accessible.role: Accessible.Grouping

    SoftShadow { target: card; cornerRadius: card.radius; blur: 12; offsetY: 4; strength: 0.10 }
    Accessible.name: (updated ? "Итоги обновлены" : "Итоги готовы") + ". " + title

    Row {
        id: row
        x: 16; y: 16
        width: card.width - 32
        spacing: 12
        SymbolIcon {
            width: 20; height: 20
            symbol: "checkmark.circle.fill"
            color: Theme.accentInk
            Accessible.ignored: true
        }
        Item {
            width: row.width - 20 - 26 - 24
            height: texts.implicitHeight
            Column {
                id: texts
                width: parent.width
                spacing: 4
                Text {
                    text: card.updated ? "Итоги обновлены" : "Итоги готовы"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryInk
                }
                Text {
                    width: parent.width
                    text: card.title
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            MouseArea {
                objectName: "openSummary"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                Accessible.role: Accessible.Button
                Accessible.description: "Открыть итоги разговора"
                onClicked: card.open()
            }
        }
        SymbolButton {
            objectName: "closeSummaryNotice"
            width: 26; height: 26
            symbol: "xmark"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryInk
            Accessible.name: "Закрыть уведомление"
            onClicked: card.dismiss()
        }
    }
}
