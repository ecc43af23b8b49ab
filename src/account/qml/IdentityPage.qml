import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-identity"
    spacing: 12

    StepIndicator { content: page.content; step: 0 }
    PageHeader { title: "Давай\nзнакомиться."; subtitle: "Тексты, история и настройки — в одном аккаунте." }
    LabeledField { content: page.content; label: "Имя"; property: "authFirstName"; field: 0; prompt: "Анна" }
    LabeledField { content: page.content; label: "Фамилия"; property: "authLastName"; field: 1; prompt: "Петрова"; optional: true }
    LabeledField { content: page.content; label: "Email"; property: "authEmail"; field: 2; prompt: "anna@example.com" }
    LabeledField { content: page.content; label: "Промокод"; property: "authReferralCode"; field: 3; prompt: "Если есть"; optional: true }
    Text {
        visible: page.content.showReferralNote
        text: "Пригласивший увидит твоё имя, прогресс до 1000 слов и награду."
        font.pixelSize: 13; color: AuthColors.muted; wrapMode: Text.WordWrap; Layout.fillWidth: true
    }
    Text {
        visible: page.content.auth.authReferralError !== ""
        text: "⚠ " + page.content.auth.authReferralError
        textFormat: Text.PlainText
        font.pixelSize: 13; color: AuthColors.error; wrapMode: Text.WordWrap; Layout.fillWidth: true
    }
    FeedbackArea { content: page.content }
    SignInButton { content: page.content; title: "Далее"; objectName: "primary"; onClicked: page.content.submit() }
    FooterRow { content: page.content; question: "Уже есть аккаунт?"; linkTitle: "Войти"; onActivated: page.content.goTo(0) }
}
