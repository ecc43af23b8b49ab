// The try-it result step: heading, the result card when compact (the wide layout shows it
// beside the steps), the hotkey hint, three feature lines and the way to an account.
//
//   BetaResultStep { preview: m; compact: false; onShowAuth: story.openSignIn() }
import QtQuick
import Vesko.Artwork
import Vesko.Controls
import Vesko.Preview

Column {
    id: step
    required property BetaPreviewModel preview
    property bool compact: false
    property bool consent: false
    property bool isSignedIn: false
    // What holds in this session (the introduction model's texts).
    property string title: "Так — в любом\nприложении"
    property string hotkeyHint: "Удерживай правый Ctrl там, где пишешь. Текст встанет туда, где курсор."
    signal consentToggled(bool on)
    signal showAuth()
    spacing: 18

    BetaStepHeading {
        width: step.width
        number: "2"
        label: "Голос стал текстом"
        title: step.title
        titleSize: 36
    }
    BetaResultCard {
        visible: step.compact
        width: step.width
        height: 300
        preview: step.preview
        consent: step.consent
        onConsentToggled: on => step.consentToggled(on)
    }
    Row {
        objectName: "hotkeyHint"
        width: step.width
        spacing: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: step.hotkeyHint
        RibbonCtrlWatch { id: ctrl }
        RibbonHotkeyCap { id: cap; anchors.verticalCenter: parent.verticalCenter; holdVisual: ctrl.held }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: step.width - cap.width - 12
            text: step.hotkeyHint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            color: BetaPalette.muted
            Accessible.ignored: true
        }
    }
    Column {
        spacing: 10
        Repeater {
            model: [{ text: "«Коротко» уберёт лишнее", symbol: "sparkles" },
                    { text: "Запомнит твои исправления", symbol: "text.book.closed" },
                    { text: "Все записи — в заметках", symbol: "doc.text" }]
            Row {
                required property var modelData
                spacing: 8
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 15; height: 15; symbol: parent.modelData.symbol; color: BetaPalette.green; Accessible.ignored: true }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: BetaPalette.green
                }
            }
        }
    }
    Column {
        width: step.width
        topPadding: 6
        spacing: 6
        BetaPrimaryButton {
            objectName: "createAccount"
            width: parent.width
            enabled: !step.preview.isBusy
            text: step.isSignedIn ? "Настроить Vesko" : "Создать аккаунт или войти"
            onClicked: step.showAuth()
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Начни бесплатно, карта не нужна."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: BetaPalette.muted
        }
    }
}
