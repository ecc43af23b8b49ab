// The account deletion sheet: the password, or the sign-in with the account's provider in the
// browser, confirms it; the sheet closes once nobody is signed in any more, and with
// "Оставить аккаунт" or Escape (which also gives up a sign-in still open in the browser).
//
//   DeleteAccountSheet { id: deletion; profile: workspace.profile }   deletion.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings
import Vesko.Account

Popup {
    id: sheet
    objectName: "DeleteAccountSheet"
    property ProfileManager profile
    focus: true
    readonly property bool busy: profile !== null && profile.isDeletingAccount
    readonly property var methods: profile ? profile.linkedProviders : []
    readonly property bool usesPassword: methods.length === 0 || methods.indexOf("email") >= 0
    readonly property var providers: {
        const out = []
        for (let i = 0; i < methods.length; ++i)
            if (methods[i] !== "email")
                out.push(methods[i])
        return out
    }
    readonly property bool inBrowser: profile !== null && profile.awaitingProviderSignIn

    function providerTitle(name) {
        const known = { "google": "Google", "apple": "Apple", "github": "GitHub", "yandex": "Яндекс", "vk": "VK" }
        return known[name] !== undefined ? known[name] : name.charAt(0).toUpperCase() + name.slice(1)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 440
    padding: 28
    closePolicy: busy && !inBrowser ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: Theme.cardBackground; border.color: Theme.cardBorder }
    // The password is what the sheet asks for: the focus waits in it.
    onOpened: if (password.visible) password.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: {
        if (profile && profile.awaitingProviderSignIn)
            profile.cancelProviderSignIn()
        if (profile && !profile.isDeletingAccount)
            profile.deleteAccountPassword = ""
    }

    Connections {
        target: sheet.profile
        function onChanged() {
            if (sheet.opened && sheet.profile.signedInUserID.length === 0)
                sheet.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 12
                color: Theme.destructiveFill
                SymbolIcon { anchors.centerIn: parent; width: 20; height: 20; symbol: "trash"; color: Theme.destructiveInk }
            }
            Text {
                text: "Удалить аккаунт?"
                textFormat: Text.PlainText
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Это действие необратимо. Вход будет закрыт, записи и данные аккаунта будут удалены."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        ProfileTextField {
            id: password
            enabled: !sheet.busy
            objectName: "deletePassword"
            visible: sheet.usesPassword
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: "Пароль аккаунта"
            text: sheet.profile ? sheet.profile.deleteAccountPassword : ""
            Accessible.name: "Пароль аккаунта"
            // Qt clears the name of a field that hides its text.
            readonly property string screenReaderName: "Пароль аккаунта"
            onTextEdited: sheet.profile.deleteAccountPassword = text
            onAccepted: if (confirmWithPassword.enabled) confirmWithPassword.clicked()
        }
        ActionButton {
            id: confirmWithPassword
            objectName: "deleteWithPassword"
            visible: sheet.usesPassword
            text: "Подтвердить паролем и удалить"
            destructive: true
            enabled: !sheet.busy && sheet.profile !== null && sheet.profile.deleteAccountPassword.length > 0
            onClicked: sheet.profile.startDeletingAccount()
        }
        // Each provider the account signs in with confirms through its sign-in in the browser.
        Repeater {
            model: sheet.providers
            delegate: ActionButton {
                required property string modelData
                objectName: "deleteWith-" + modelData
                text: "Подтвердить через " + sheet.providerTitle(modelData) + " и удалить"
                destructive: true
                enabled: !sheet.busy
                onClicked: sheet.profile.startDeletingAccountWith(modelData)
            }
        }
        Text {
            objectName: "deleteInBrowser"
            Layout.fillWidth: true
            visible: sheet.inBrowser
            text: "Войди в браузере, чтобы подтвердить удаление. Vesko продолжит, когда браузер вернёт тебя сюда."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        Text {
            objectName: "deleteError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: sheet.profile ? sheet.profile.deleteAccountErrorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.destructiveInk
        }
        RowLayout {
            visible: sheet.busy && !sheet.inBrowser
            spacing: 8
            Spinner { running: parent.visible; implicitWidth: 18; implicitHeight: 18 }
            Text { text: "Удаляем аккаунт"; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.primaryInk }
        }
        ActionButton {
            objectName: "keepAccount"
            enabled: !sheet.busy || sheet.inBrowser
            text: "Оставить аккаунт"
            onClicked: sheet.close()
        }
    }
}
