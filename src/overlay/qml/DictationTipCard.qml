import QtQuick
import Vesko.Controls
import Vesko.Overlay

// The tip of the post-dictation panel: which feature, one sentence on what it does, and three
// answers. It keeps no state; the panel does the bookkeeping behind the three signals.
Item {
    id: card
    /// "styles" or "translation".
    required property string tip
    signal choose()
    signal later()
    signal dismiss()

    readonly property bool isStyles: tip === "styles"
    readonly property string title: isStyles ? "Текст можно сделать короче" : "Переведи готовую запись"
    readonly property string body: isStyles ? "Выбери стиль — и получи новую версию.\nОригинал останется в истории."
                                            : "Выбери язык перевода.\nОригинал останется в истории."
    readonly property string actionTitle: isStyles ? "Выбрать стиль" : "Выбрать язык"

    objectName: "mac-dictation-tip-" + tip
    width: 400
    implicitHeight: stack.implicitHeight + 10 + 14
    height: implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    PanelSurface { anchors.fill: parent; radius: 18 }

    Column {
        id: stack
        x: 16
        y: 10
        width: parent.width - 32
        spacing: 6

        Row { // header
            width: parent.width
            height: 28
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14; height: 14
                symbol: "info.circle"
                color: CapsulePalette.muted
            }
            Text {
                id: header
                anchors.verticalCenter: parent.verticalCenter
                text: "Совет"
                textFormat: Text.PlainText
                color: CapsulePalette.muted
                font.pixelSize: 12 // 12.5 points, rounded down to whole pixels
                font.weight: Font.Medium
            }
            Item { width: parent.width - 14 - header.width - 28 - 3 * 8; height: 1 }
            PanelIconButton {
                objectName: "mac-tip-dismiss"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                title: "Больше не показывать"
                role: "ghost"
                size: 28
                duration: 12
                Accessible.name: "Больше не показывать этот совет"
                onActivated: card.dismiss()
            }
        }
        Text {
            objectName: "tipTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: CapsulePalette.ink
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "tipBody"
            width: parent.width
            text: card.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 3 + 4
            color: CapsulePalette.muted
            font.pixelSize: 13
        }
        Item { // the buttons at the trailing edge, 4 points further down
        width: parent.width
        height: 4 + 30
        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 30
            spacing: 8
            Item {
                objectName: "mac-tip-later"
                width: laterLabel.implicitWidth + 20
                height: 30
                Accessible.role: Accessible.Button
                Accessible.name: "Позже"
                Accessible.onPressAction: card.later()
                Text {
                    id: laterLabel
                    anchors.centerIn: parent
                    text: "Позже"
                    textFormat: Text.PlainText
                    color: CapsulePalette.muted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                MouseArea { anchors.fill: parent; onClicked: card.later() }
            }
            PrimaryButton {
                objectName: "mac-tip-action"
                text: card.actionTitle
                buttonHeight: 30
                cornerRadius: 9
                onClicked: card.choose()
            }
        }
        }
    }
}
