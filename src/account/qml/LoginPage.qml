import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-login"
    spacing: 12

    PageHeader { title: "Снова на\nодной волне."; subtitle: "Войди, чтобы продолжить писать голосом." }
    LabeledField { content: page.content; label: "Email"; property: "authEmail"; field: 2; prompt: "anna@example.com" }
    LabeledField {
        content: page.content; label: "Пароль"; property: "authPassword"; field: 4; prompt: "Пароль"; password: true
        visibleText: page.content.passwordVisible
        onToggleVisibility: page.content.passwordVisible = !page.content.passwordVisible
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: -6
        Item { Layout.fillWidth: true }
        LinkButton { content: page.content; title: "Не помнишь пароль?"; onClicked: page.content.goTo(4) }
    }
    FeedbackArea { content: page.content }
    SignInButton { content: page.content; title: "Войти"; objectName: "primary"; onClicked: page.content.submit() }
    FooterRow { content: page.content; question: "Нет аккаунта?"; linkTitle: "Создать"; onActivated: page.content.goTo(1) }
}
