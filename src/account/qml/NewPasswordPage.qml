import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-newpassword"
    spacing: 12

    PageHeader { title: "Новый\nпароль."; subtitle: page.content.newPasswordSubtitle }
    LabeledField {
        content: page.content; label: "Новый пароль"; property: "authRecoveryPassword"; field: 4; prompt: "Не менее 8 символов"; password: true
        visibleText: page.content.passwordVisible
        onToggleVisibility: page.content.passwordVisible = !page.content.passwordVisible
    }
    LabeledField {
        content: page.content; label: "Повтори пароль"; property: "authRecoveryConfirmPassword"; field: 5; prompt: "Ещё раз"; password: true
        visibleText: page.content.confirmationVisible
        onToggleVisibility: page.content.confirmationVisible = !page.content.confirmationVisible
    }
    FeedbackArea { content: page.content }
    SignInButton {
        content: page.content; title: "Сохранить пароль"; objectName: "primary"
        enabled: page.content.saveEnabled
        onClicked: page.content.submit()
    }
    FooterRow { content: page.content; linkTitle: "Запросить новое письмо"; onActivated: page.content.requestNewLetter() }
}
