// The "Уведомления" section: the account's push switch (usable once the preferences are
// loaded), the system permission, the saving line and the error with "Повторить".
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property NotificationSettingsModel section
    spacing: 24

    SettingsGroup {
        width: root.width
        title: "Уведомления системы"
        SettingsToggleRow {
            objectName: "pushSwitch"
            title: "Push-уведомления"
            enabled: root.section.pushAvailable
            checked: root.section.pushEnabled
            onToggled: (on) => root.section.setPush(on)
        }
        SettingsDivider {}
        SettingsRow {
            objectName: "notificationPermission"
            title: "Разрешение системы"
            detail: root.section.permissionDetail
            controlWidth: 190
            // Once allowed there is no system page to send the person to.
            control: ActionButton {
                objectName: "allowNotifications"
                visible: !root.section.permissionGranted
                text: "Разрешить"
                onClicked: root.section.requestPermission()
            }
        }
    }
    Row {
        objectName: "notificationSaving"
        visible: root.section.saving
        spacing: 8
        Spinner { running: parent.visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
        SettingsNote { width: implicitWidth; text: "Сохраняем изменения…"; anchors.verticalCenter: parent.verticalCenter }
    }
    Row {
        objectName: "notificationError"
        visible: root.section.errorText.length > 0
        width: root.width
        spacing: 12
        SettingsNote { width: parent.width - retry.width - 12; error: true; text: root.section.errorText }
        ActionButton { id: retry; objectName: "retryNotifications"; text: "Повторить"; onClicked: root.section.retry() }
    }
}
