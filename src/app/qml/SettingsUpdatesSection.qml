// The "Обновления" section: the running version with the update state, the action that fits
// it, and the list of changes on the product site. Updates come through the system's package
// manager, so there are no automatic-update switches here.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property UpdateSettingsModel section
    spacing: 24

    SettingsGroup {
        width: root.width
        title: "Версия"
        SettingsRow {
            objectName: "updateStatus"
            title: root.section.versionTitle
            detail: root.section.statusText
            controlWidth: 190
            control: ActionButton {
                objectName: "updateAction"
                text: root.section.actionTitle
                primary: root.section.updateFound
                enabled: root.section.actionEnabled
                onClicked: root.section.act()
            }
        }
    }
    SettingsGroup {
        width: root.width
        title: "Что нового"
        SettingsRow {
            title: "Список изменений"
            detail: "Что появилось в последних версиях Vesko."
            controlWidth: 190
            control: ActionButton { objectName: "changelog"; text: "Открыть"; onClicked: root.section.openChangelog() }
        }
    }
}
