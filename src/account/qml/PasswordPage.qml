import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-password"
    spacing: 12

    StepIndicator { content: page.content; step: 1 }
    PageHeader { title: "Остался\nодин шаг." }
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: page.content.auth.authEmail
            font.pixelSize: 14; font.weight: Font.DemiBold; color: AuthColors.ink
            elide: Text.ElideMiddle; Layout.fillWidth: true
        }
        LinkButton { content: page.content; title: "Изменить"; onClicked: page.content.goTo(1) }
    }
    LabeledField {
        content: page.content; label: "Пароль"; property: "authPassword"; field: 4; prompt: "Не менее 8 символов"; password: true
        visibleText: page.content.passwordVisible
        onToggleVisibility: page.content.passwordVisible = !page.content.passwordVisible
    }
    LabeledField {
        content: page.content; label: "Повтори пароль"; property: "authConfirmPassword"; field: 5; prompt: "Ещё раз"; password: true
        visibleText: page.content.confirmationVisible
        onToggleVisibility: page.content.confirmationVisible = !page.content.confirmationVisible
    }
    ConsentRow {
        objectName: "terms"
        checked: page.content.termsAccepted
        caption: "Принимаю <a href=\"" + page.content.siteURL + "/terms\">условия</a> и ознакомился с <a href=\""
                 + page.content.siteURL + "/privacy\">политикой конфиденциальности</a>"
        onToggled: (value) => page.content.termsAccepted = value
    }
    ConsentRow {
        checked: page.content.auth.authMarketingConsent
        caption: "Присылать <a href=\"" + page.content.siteURL + "/marketing-consent\">подсказки и скидки</a>"
        onToggled: (value) => page.content.auth.authMarketingConsent = value
    }
    FeedbackArea { content: page.content }
    SignInButton {
        content: page.content; title: "Создать аккаунт"; objectName: "primary"
        enabled: !page.content.isBusy && page.content.termsAccepted
        onClicked: page.content.submit()
    }
    Text {
        visible: page.content.showTermsNote
        text: "Отметь согласие с условиями, чтобы продолжить"
        font.pixelSize: 13; color: AuthColors.muted; wrapMode: Text.WordWrap; Layout.fillWidth: true
    }
    FooterRow { content: page.content; question: "Уже есть аккаунт?"; linkTitle: "Войти"; onActivated: page.content.goTo(0) }
}
