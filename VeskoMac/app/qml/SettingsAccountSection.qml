// The "Аккаунт" section: the account's e-mail, then the account page: signed in, the data
// export and the support and sign-out rows; while the stored sign-in resolves, a progress line;
// signed out, the sign-in row. Every action is the account model's.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property SettingsWorkspaceModel workspace
    readonly property var account: workspace.account
    spacing: 24

    SettingsGroup {
        width: root.width
        visible: root.account.face === "signedIn"
        title: "Профиль"
        SettingsValueRow { objectName: "accountEmail"; title: "Email"; value: root.workspace.accountEmail }
    }
    SettingsGroup {
        width: root.width
        visible: root.account.face === "signedIn"
        title: "Твои данные"
        SettingsRow {
            title: "Экспорт данных"
            detail: "Заметки, разговоры и аудио с этого устройства — или архив аккаунта на почту."
            controlWidth: 190
            control: ActionButton { text: "Открыть"; onClicked: root.account.openExport() }
        }
    }
    SettingsGroup {
        width: root.width
        visible: root.account.face === "signedIn"
        title: "Поддержка и вход"
        SettingsRow {
            title: "Связаться с нами"
            controlWidth: 190
            control: ActionButton { text: "Обратная связь"; onClicked: root.account.contactUs() }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Сессия аккаунта"
            controlWidth: 190
            control: ActionButton { objectName: "signOut"; text: "Выйти"; onClicked: root.account.signOut() }
        }
    }
    Row {
        visible: root.account.face === "resolving"
        padding: 16
        spacing: 8
        BusyIndicator { running: parent.visible; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
        Text { text: "Проверяем вход…"; font.pixelSize: 13; color: Theme.primaryInk; anchors.verticalCenter: parent.verticalCenter }
    }
    SettingsGroup {
        width: root.width
        visible: root.account.face === "signedOut"
        title: "Вход"
        SettingsRow {
            title: "Аккаунт Vesko"
            detail: "Войди, чтобы синхронизировать свои данные."
            controlWidth: 190
            control: ActionButton { text: "Войти"; primary: true; onClicked: root.account.signIn() }
        }
    }
}
