// The "Аккаунт" section: the account's e-mail, then the account page: signed in, the data
// export and the support and sign-out rows; while the stored sign-in resolves, a progress line;
// signed out, the sign-in row. Every action is the account model's.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Settings
import Vesko.App
import Vesko.Account

Column {
    id: root
    required property SettingsWorkspaceModel workspace
    readonly property var account: workspace.account
    spacing: 24

    readonly property ProfileManager profile: workspace.profile
    readonly property bool editsProfile: account.face === "signedIn" && profile !== null
    // Each appearance starts from the signed-in user's names.
    Component.onCompleted: if (profile) profile.loadSignedInProfileFields()
    onVisibleChanged: if (visible && profile) profile.loadSignedInProfileFields()

    AvatarSelection {
        width: root.width
        visible: root.editsProfile
        profile: root.profile
    }
    SettingsGroup {
        width: root.width
        visible: root.account.face === "signedIn"
        title: "Профиль"
        SettingsRow {
            visible: root.editsProfile
            title: "Имя"
            controlWidth: 190
            control: ProfileTextField {
                objectName: "profileFirstName"
                placeholderText: "Имя"
                text: root.profile ? root.profile.profileFirstName : ""
                onTextEdited: root.profile.profileFirstName = text
            }
        }
        SettingsDivider { visible: root.editsProfile }
        SettingsRow {
            visible: root.editsProfile
            title: "Фамилия"
            controlWidth: 190
            control: ProfileTextField {
                objectName: "profileLastName"
                placeholderText: "Фамилия"
                text: root.profile ? root.profile.profileLastName : ""
                onTextEdited: root.profile.profileLastName = text
            }
        }
        SettingsDivider { visible: root.editsProfile }
        SettingsValueRow { objectName: "accountEmail"; title: "Email"; value: root.workspace.accountEmail }
        SettingsDivider { visible: root.editsProfile }
        Row {
            visible: root.editsProfile
            width: parent.width
            padding: 16
            spacing: 10
            layoutDirection: Qt.RightToLeft
            ActionButton {
                objectName: "saveProfile"
                text: "Сохранить профиль"
                primary: true
                enabled: root.profile !== null && !root.profile.isSavingProfile
                onClicked: root.profile.startSavingProfile()
            }
            Spinner {
                visible: root.profile !== null && root.profile.isSavingProfile
                running: visible
                width: 18; height: 18
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    SettingsNote {
        objectName: "profileSaveError"
        width: root.width
        visible: root.editsProfile && text.length > 0
        error: true
        text: root.profile ? root.profile.profileSaveErrorText : ""
    }
    SettingsNote {
        objectName: "profileSaveInfo"
        width: root.width
        visible: root.editsProfile && text.length > 0
        text: root.profile ? root.profile.profileSaveInfoText : ""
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
            title: "Устройства"
            detail: "Где открыт этот аккаунт. Лишнее устройство можно убрать из списка."
            controlWidth: 190
            control: ActionButton {
                objectName: "openDevices"
                text: "Открыть"
                onClicked: if (root.workspace.openDevices()) devicesSheet.open()
            }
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
        Spinner { running: parent.visible; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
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

    Row {
        visible: root.editsProfile
        width: root.width
        layoutDirection: Qt.RightToLeft
        ActionButton {
            objectName: "deleteAccount"
            text: "Удалить аккаунт"
            destructive: true
            onClicked: deletion.open()
        }
    }

    // The account's devices, 480 × 400 over the page; Escape or "Готово" closes it.
    Popup {
        id: devicesSheet
        objectName: "devicesSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        width: 480
        height: 400
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
        background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
        onClosed: root.workspace.closeDevices()
        contentItem: Item {
            clip: true
            Loader {
                anchors.fill: parent
                active: devicesSheet.visible && root.workspace.devices !== null
                sourceComponent: DevicesView {
                    devices: root.workspace.devices
                    onDone: devicesSheet.close()
                }
            }
        }
    }

    DeleteAccountSheet {
        id: deletion
        profile: root.workspace.profile
    }
    ReportProblemSheet {
        id: report
        objectName: "accountReportProblem"
        profile: root.workspace.profile
        onClosed: root.account.isReportProblemPresented = false
    }
    Connections {
        target: root.account
        function onChanged() {
            if (root.account.isReportProblemPresented && !report.opened)
                report.open()
        }
    }
}
