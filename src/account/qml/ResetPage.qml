import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-reset"
    spacing: 12

    PageHeader { title: "Вернём\nтебе доступ."; subtitle: "Пришлём ссылку для нового пароля на твою почту." }
    LabeledField { content: page.content; label: "Email"; property: "authEmail"; field: 2; prompt: "anna@example.com" }
    FeedbackArea { content: page.content }
    SignInButton { content: page.content; title: "Отправить ссылку"; objectName: "primary"; onClicked: page.content.submit() }
    FooterRow { content: page.content; linkTitle: "Вернуться ко входу"; onActivated: page.content.goTo(0) }
}
