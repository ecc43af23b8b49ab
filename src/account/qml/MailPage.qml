import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: page
    required property var content
    objectName: "page-mail"
    spacing: 12

    PageHeader { title: "Проверь\nпочту."; subtitle: page.content.mailSubtitle }
    TextEdit {
        text: page.content.auth.authEmail
        readOnly: true; selectByMouse: true
        font.pixelSize: 17; font.weight: Font.DemiBold; color: AuthColors.ink
    }
    Text { text: "Письма нет? Загляни в «Спам»."; font.pixelSize: 13; color: AuthColors.muted; Layout.topMargin: -6 }
    FeedbackArea { content: page.content }
    SignInButton {
        visible: page.content.hasMailApplication
        content: page.content; title: "Открыть Почту"
        onClicked: page.content.openMailApplication()
    }
    Timer { interval: 1000; repeat: true; running: true; onTriggered: page.content.tick() }
    Button {
        id: resend
        objectName: "resend"
        Layout.fillWidth: true
        implicitHeight: 32
        flat: true
        enabled: !page.content.resendBlocked
        Accessible.name: page.content.resendTitle
        contentItem: Text {
            text: page.content.resendTitle
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13; font.weight: Font.Medium
            color: page.content.resendBlocked ? AuthColors.muted : AuthColors.accent
            opacity: resend.down ? 0.65 : 1
        }
        background: null
        onClicked: page.content.resendLetter()
    }
    FooterRow { content: page.content; linkTitle: "Вернуться ко входу"; onActivated: page.content.goTo(0) }
}
