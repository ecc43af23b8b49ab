import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-passwordchanged"
    spacing: 12

    PageHeader { title: "Пароль\nизменён."; subtitle: "Войди с новым паролем, чтобы продолжить." }
    SignInButton { content: page.content; title: "Перейти ко входу"; objectName: "primary"; onClicked: page.content.confirmPasswordChanged() }
}
