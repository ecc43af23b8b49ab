// The early-access welcome above the notes: the product is young, the feedback button sits in
// the sidebar, and the community group is a click away. It reports the user's choice only
// through `telegram()` and `close()`; removing it is the caller's business.
//
//   WelcomeCard { tester: false; cardPalette: AcquisitionCardPalette {}; onClose: strip.closeCard() }
import QtQuick
import Vesko.Controls

Rectangle {
    id: card
    /// The wording for early-access testers, else for everyone.
    required property bool tester
    required property AcquisitionCardPalette cardPalette
    signal telegram()
    signal close()

    objectName: "mac-welcome-card"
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
            EarlyAccessBadge { symbol: card.tester ? "sparkles" : "hand.wave"; cardPalette: card.cardPalette }
            Column {
                width: parent.width - 42
                spacing: 5
                Text {
                    id: title
                    width: parent.width
                    text: card.tester ? "Ты в раннем доступе Vesko" : "Vesko только запускается"
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: card.cardPalette.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: card.tester
                        ? "Vesko — молодой продукт молодой команды, и мы активно его развиваем. Если что-то сломалось или неудобно — напиши нам, мы читаем каждое сообщение."
                        : "Мы молодая команда и каждую неделю что-то улучшаем. Если что-то сломалось или неудобно — напиши нам, мы читаем каждое сообщение."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: card.cardPalette.secondary
                }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: hint.text
            SymbolIcon {
                y: Math.max(0, (hint.lineHeightPx - height) / 2)
                width: 13
                height: 13
                symbol: "arrow.down.left"
                color: card.cardPalette.ink
                Accessible.ignored: true
            }
            Text {
                id: hint
                readonly property real lineHeightPx: fontInfo.pixelSize * 1.3
                width: parent.width - 21
                text: "Кнопка «Обратная связь» — в боковой панели слева внизу."
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: card.cardPalette.text
            }
        }
        EarlyAccessLinkRow {
            width: parent.width
            title: "Группа в Telegram"
            symbol: "paperplane"
            trailing: "arrow.up.right"
            cardPalette: card.cardPalette
            onClicked: card.telegram()
        }
        EarlyAccessButton {
            objectName: "mac-welcome-close"
            width: parent.width
            title: "Понятно"
            primary: true
            cardPalette: card.cardPalette
            onClicked: card.close()
        }
    }
}
