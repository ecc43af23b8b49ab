import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The account block of the settings: signed in, still resolving, or signed out.
ColumnLayout {
    id: root
    required property var account
    spacing: 24

    component Row: RowLayout {
        id: row
        property string title
        property string detail: ""
        property string action
        property bool primary: false
        signal activated()
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            Text { text: row.title; font.pixelSize: 14; color: AuthColors.ink }
            Text { visible: row.detail !== ""; text: row.detail; font.pixelSize: 12; color: AuthColors.muted; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        }
        Button { text: row.action; highlighted: row.primary; Layout.preferredWidth: 190; onClicked: row.activated() }
    }

    ColumnLayout {
        visible: root.account.face === "signedIn"
        spacing: 24
        Layout.fillWidth: true
        Text { text: "Твои данные"; font.bold: true; color: AuthColors.ink }
        Row {
            title: "Экспорт данных"
            detail: "Заметки, разговоры и аудио с этого устройства — или архив аккаунта на почту."
            action: "Открыть"
            onActivated: root.account.openExport()
        }
        Text { text: "Поддержка и вход"; font.bold: true; color: AuthColors.ink }
        Row { title: "Связаться с нами"; action: "Обратная связь"; onActivated: root.account.contactUs() }
        Row { title: "Сессия аккаунта"; action: "Выйти"; onActivated: root.account.signOut() }
    }
    RowLayout {
        visible: root.account.face === "resolving"
        Layout.margins: 16
        BusyIndicator { running: visible; implicitWidth: 20; implicitHeight: 20 }
        Text { text: "Проверяем вход…"; color: AuthColors.ink }
    }
    ColumnLayout {
        visible: root.account.face === "signedOut"
        Layout.fillWidth: true
        Text { text: "Вход"; font.bold: true; color: AuthColors.ink }
        Row {
            title: "Аккаунт Vesko"
            detail: "Войди, чтобы синхронизировать свои данные."
            action: "Войти"
            primary: true
            onActivated: root.account.signIn()
        }
    }
}
