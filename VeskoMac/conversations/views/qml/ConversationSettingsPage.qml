// The "Разговоры" section: recording (offers during calls, the applications without offers,
// what shows while recording, hiding from screen capture, the panel's keys), sound (the call's
// own audio, echo cancellation) and summaries. Every value is the settings model's.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations

Column {
    id: root
    required property ConversationSettings settings
    spacing: 24

    component KeyCap: Rectangle {
        property alias text: label.text
        implicitWidth: label.implicitWidth + 20
        implicitHeight: 28
        radius: 7
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.15)
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryInk
        }
    }

    SettingsGroup {
        width: root.width
        title: "Запись"
        SettingsToggleRow {
            objectName: "offerCalls"
            title: "Предлагать запись, когда идёт звонок"
            detail: "FaceTime, Zoom, Телемост, Telegram и звонки в браузере. Предложение появляется из капсулы внизу экрана"
            checked: root.settings.offerCalls
            onToggled: (on) => root.settings.offerCalls = on
        }
        SettingsDivider { visible: ignored.visible }
        SettingsRow {
            id: ignored
            objectName: "ignoredApplications"
            visible: root.settings.ignoredApplications.length > 0
            title: "Не предлагать в приложениях"
            detail: root.settings.ignoredApplications
            controlWidth: 190
            control: ActionButton { text: "Сбросить"; onClicked: root.settings.clearIgnoredApplications() }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Во время записи показывать"
            controlWidth: 190
            control: SettingsPicker {
                objectName: "compactPicker"
                title: "Во время записи показывать"
                options: root.settings.compactOptions
                selection: root.settings.compact
                onChosen: (value) => root.settings.compact = value
            }
        }
        SettingsDivider {}
        SettingsToggleRow {
            title: "Скрывать панель при показе экрана"
            detail: "Собеседники не увидят расшифровку при демонстрации экрана. Панели тогда нет и на скриншотах"
            checked: root.settings.hiddenFromCapture
            onToggled: (on) => root.settings.hiddenFromCapture = on
        }
        SettingsDivider {}
        SettingsRow {
            title: "Начать и завершить запись"
            detail: "Работает из любого приложения"
            controlWidth: 190
            control: KeyCap { text: root.settings.recordingKeys }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Отметить момент"
            controlWidth: 190
            control: KeyCap { text: root.settings.momentKeys }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Звук"
        // The call's audio is the monitor of the output device: nothing to grant here.
        SettingsRow {
            title: "Голоса собеседников"
            detail: "Разрешено: Vesko записывает звук звонка напрямую, даже в наушниках"
            controlWidth: 190
            control: Text {
                text: "Разрешено"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.accentGreen
            }
        }
        SettingsDivider {}
        SettingsToggleRow {
            title: "Убирать эхо от динамиков"
            detail: "Когда звук идёт из колонок, голос из них не попадает в твою дорожку. Пока микрофон занят звонком, не включается: иначе собеседник слышал бы тебя тише. Эхо звонка тогда убирается из текста"
            checked: root.settings.echoCancellation
            onToggled: (on) => root.settings.echoCancellation = on
        }
    }

    SettingsGroup {
        width: root.width
        title: "Итоги"
        SettingsToggleRow {
            objectName: "summaryConsent"
            title: "Делать итоги сразу после записи"
            detail: "Текст разговора обрабатывает AI-провайдер через сервер Vesko. Звук и отпечатки голоса остаются на этом компьютере."
            checked: root.settings.summaryConsent
            onToggled: (on) => root.settings.summaryConsent = on
        }
    }
}
