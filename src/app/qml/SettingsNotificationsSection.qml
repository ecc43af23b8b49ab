// The "Уведомления" section: whether the desktop's notification service answers, with
// "Проверить снова" while it does not. Linux has no push delivery, so no push switch.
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
        SettingsRow {
            objectName: "notificationPermission"
            title: "Служба уведомлений"
            detail: root.section.permissionDetail
            controlWidth: 190
            // Once it answers there is nothing to ask.
            control: ActionButton {
                objectName: "allowNotifications"
                visible: !root.section.permissionGranted
                text: "Проверить снова"
                onClicked: root.section.requestPermission()
            }
        }
    }
}
