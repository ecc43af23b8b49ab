// "Обработка и документы": when the application records, how its online functions use the
// Vesko server, and the privacy policy and terms of use on the product site.
import QtQuick
import Vesko.Controls
import Vesko.Settings

SettingsGroup {
    title: "Обработка и документы"
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Column {
        x: 16
        width: parent.width - 32
        topPadding: 16
        bottomPadding: 16
        spacing: 12
        Text {
            width: parent.width
            text: "Запись идёт только тогда, когда ты её начинаешь. Функции, которым нужен интернет, передают данные для обработки через сервер Vesko. При обработке на устройстве речь распознаётся на этом компьютере, а остальные онлайн-функции, если ты их используешь, работают через сервер отдельно."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        TextLink { objectName: "privacyLink"; text: "Политика конфиденциальности"; url: SettingsKit.privacyURL; font.pixelSize: 13 }
        TextLink { objectName: "termsLink"; text: "Условия использования"; url: SettingsKit.termsURL; font.pixelSize: 13 }
    }
}
