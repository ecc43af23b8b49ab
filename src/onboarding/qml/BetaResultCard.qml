// The card with the text that came back: the done badge and the variant picker, the text
// (scrolling inside the card), the error line, and while there is no short variant yet the
// consent row and "Сделать короче". White, radius 28, a soft shadow 12 below.
//
//   BetaResultCard { preview: m; height: 300; consent: view.previewConsent; onConsentToggled: ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Preview

Item {
    id: card
    required property BetaPreviewModel preview
    property bool consent: false
    signal consentToggled(bool on)
    readonly property bool consentSettled: !preview.needsConsent || consent
    readonly property bool reduceMotion: Theme.reduceMotion

    // The shadow: black at 0.08 spread softly 12 below.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: 5 * (index + 1)
            x: -spread / 2
            y: 12 - spread / 2 + 2
            width: card.width + spread
            height: card.height + spread
            radius: 28 + spread / 2
            color: Qt.rgba(0, 0, 0, 0.08 / 4)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 28
        color: BetaPalette.card
    }
    Column {
        id: content
        x: 22
        y: 22
        width: card.width - 44
        height: card.height - 44
        spacing: 14

        Item {
            id: header
            width: parent.width
            height: Math.max(badge.height, picker.visible ? picker.height : 0)
            Rectangle {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                width: badgeRow.implicitWidth + 20
                height: badgeRow.implicitHeight + 10
                radius: height / 2
                color: BetaPalette.mint
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 11; height: 11; symbol: "checkmark"; color: BetaPalette.green; Accessible.ignored: true }
                    Text { text: "Готово"; textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.DemiBold; color: BetaPalette.green }
                }
            }
            // "Вариант текста": as spoken, or the short variant.
            Row {
                id: picker
                objectName: "variantPicker"
                visible: card.preview.hasBrief
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Вариант текста"
                Repeater {
                    model: [{ title: "Как сказали", brief: false }, { title: "Коротко", brief: true }]
                    Rectangle {
                        required property var modelData
                        readonly property bool selected: card.preview.usesBrief === modelData.brief
                        objectName: modelData.brief ? "variantBrief" : "variantSpoken"
                        width: label.implicitWidth + 20
                        height: 26
                        radius: 7
                        color: selected ? BetaPalette.mint : BetaPalette.paper
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        Accessible.onPressAction: card.preview.usesBrief = modelData.brief
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: parent.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: parent.selected ? Font.DemiBold : Font.Normal
                            color: parent.selected ? BetaPalette.green : BetaPalette.muted
                        }
                        TapHandler { onTapped: card.preview.usesBrief = parent.modelData.brief }
                    }
                }
            }
        }

        ScrollView {
            id: scroller
            width: parent.width
            height: Math.max(40, content.height - header.height - content.spacing
                             - (errorLine.visible ? errorLine.height + content.spacing : 0)
                             - (shortening.visible ? shortening.height + content.spacing : 0))
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            TextEdit {
                objectName: "resultText"
                width: scroller.availableWidth
                text: card.preview.textToSave !== "" ? card.preview.textToSave : "Попробуй произнести фразу ещё раз."
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                // A read-only edit is not read out by itself: the result is the step's point.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 20
                color: BetaPalette.ink
                opacity: 1
            }
        }
        Text {
            id: errorLine
            objectName: "resultError"
            visible: card.preview.errorText !== ""
            width: parent.width
            text: card.preview.errorText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: BetaPalette.brick
        }
        Column {
            id: shortening
            visible: !card.preview.hasBrief
            width: parent.width
            spacing: 10
            BetaConsentRow {
                objectName: "resultConsent"
                visible: card.preview.needsConsent
                width: parent.width
                isOn: card.consent
                consentURL: card.preview.consentURL
                onToggled: on => card.consentToggled(on)
            }
            // "Сделать короче": the service's short variant of the text.
            T.Button {
                id: shorten
                objectName: "shorten"
                width: parent.width
                enabled: !card.preview.isBusy && card.preview.textToSave !== "" && card.consentSettled
                opacity: shorten.down ? 0.65 : enabled ? 1 : 0.5
                implicitHeight: shortenRow.implicitHeight + 22
                Accessible.name: shortenLabel.text
                Accessible.onPressAction: if (shorten.enabled) shorten.clicked()
                onClicked: card.preview.shorten(card.consent)
                background: Rectangle { radius: 12; color: BetaPalette.peach }
                contentItem: Item {
                    Row {
                        id: shortenRow
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Spinner { visible: card.preview.isBusy; running: visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                        SymbolIcon { visible: !card.preview.isBusy; width: 14; height: 14; symbol: "sparkles"; color: BetaPalette.brick; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                        Text {
                            id: shortenLabel
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.preview.isBusy ? "Применяем «Коротко»…" : "Сделать короче"
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: BetaPalette.brick
                        }
                    }
                    SymbolIcon { x: parent.width - 14 - width; anchors.verticalCenter: parent.verticalCenter; width: 13; height: 13; symbol: "arrow.right"; color: BetaPalette.brick; Accessible.ignored: true }
                }
            }
        }
    }
}
