import QtQuick
import Vesko.Controls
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
    SymbolButton {
        id: resend
        objectName: "resend"
        Layout.fillWidth: true
        implicitHeight: 32
        enabled: !page.content.resendBlocked
        text: page.content.resendTitle
        font.pixelSize: 13
        font.weight: Font.Medium
        color: page.content.resendBlocked ? AuthColors.muted : AuthColors.accent
        // Blocked, it counts down in the muted grey rather than fading.
        opacity: resend.down ? 0.75 : 1
        contentItem: Text {
            text: resend.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font: resend.font
            color: resend.color
        }
        focusRadius: 8
        onClicked: page.content.resendLetter()
    }
    FooterRow { content: page.content; linkTitle: "Вернуться ко входу"; onActivated: page.content.goTo(0) }
}
