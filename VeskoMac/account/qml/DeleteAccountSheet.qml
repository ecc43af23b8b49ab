// The account deletion sheet: the password (or a provider's sign-in) confirms it; the sheet
// closes once nobody is signed in any more, and with "Оставить аккаунт" or Escape.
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
    readonly property bool busy: profile !== null && profile.isDeletingAccount
    readonly property var methods: profile ? profile.linkedProviders : []
    readonly property bool usesPassword: methods.length === 0 || methods.indexOf("email") >= 0

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 440
    padding: 28
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: Theme.cardBackground; border.color: Theme.cardBorder }
    onClosed: if (profile && !profile.isDeletingAccount) profile.deleteAccountPassword = ""

    Connections {
        target: sheet.profile
        function onChanged() {
            if (sheet.opened && sheet.profile.signedInUserID.length === 0)
                sheet.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 18
        enabled: !sheet.busy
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
            objectName: "deletePassword"
            visible: sheet.usesPassword
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: "Пароль аккаунта"
            text: sheet.profile ? sheet.profile.deleteAccountPassword : ""
            onTextEdited: sheet.profile.deleteAccountPassword = text
        }
        ActionButton {
            objectName: "deleteWithPassword"
            visible: sheet.usesPassword
            text: "Подтвердить паролем и удалить"
            destructive: true
            enabled: sheet.profile !== null && sheet.profile.deleteAccountPassword.length > 0
            onClicked: sheet.profile.startDeletingAccount()
        }
        ActionButton {
            objectName: "deleteWithGoogle"
            visible: sheet.methods.indexOf("google") >= 0
            text: "Подтвердить через Google и удалить"
            destructive: true
            onClicked: sheet.profile.startDeletingAccountWith("google")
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
            visible: sheet.busy
            spacing: 8
            BusyIndicator { running: parent.visible; implicitWidth: 18; implicitHeight: 18 }
            Text { text: "Удаляем аккаунт"; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.primaryInk }
        }
        ActionButton {
            objectName: "keepAccount"
            text: "Оставить аккаунт"
            onClicked: sheet.close()
        }
    }
}
