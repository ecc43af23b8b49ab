// The "Оформление" section: the colour theme, starting at login and the taskbar entry.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property SettingsWorkspaceModel workspace
    spacing: 24

    SettingsGroup {
        width: root.width
        title: "Оформление"
        SettingsRow {
            title: "Тема"
            // As wide as its three titles need: a narrower track would leave "Тёмная" outside it.
            controlWidth: Math.max(240, themePicker.implicitWidth)
            control: SlidingSegments {
                id: themePicker
                objectName: "themePicker"
                options: root.workspace.themeOptions
                selection: root.workspace.appearance
                onSelected: (id) => root.workspace.appearance = id
            }
        }
    }
    SettingsGroup {
        width: root.width
        title: "На этом компьютере"
        SettingsToggleRow {
            title: "Запускать при входе в систему"
            checked: root.workspace.launchAtLogin
            onToggled: (on) => root.workspace.launchAtLogin = on
        }
        SettingsDivider {}
        SettingsToggleRow {
            title: "Показывать приложение на панели задач"
            checked: root.workspace.showInTaskbar
            onToggled: (on) => root.workspace.showInTaskbar = on
        }
    }
}
