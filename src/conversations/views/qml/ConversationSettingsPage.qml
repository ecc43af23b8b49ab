// The "Разговоры" section: recording (offers during calls, the applications without offers,
// what shows while recording, the panel's keys), sound (the call's own audio, echo
// cancellation, the recognition and voice models) and summaries. Every value is the settings
// model's. The switch that hides the panel from screen capture is not offered: X11 lets every
// program read the screen, so no window can keep out of a capture.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations

Column {
    id: root
    required property ConversationSettings settings
    spacing: 24
    Component.onCompleted: root.settings.pageShown()
    onVisibleChanged: if (visible) root.settings.pageShown()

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
            detail: "Zoom, Телемост, Telegram и звонки в браузере. Предложение появляется из капсулы внизу экрана"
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
        SettingsRow {
            objectName: "recordingKeys"
            title: "Начать и завершить запись"
            detail: root.settings.keysReach()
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
        SettingsRow {
            objectName: "callAudio"
            title: "Голоса собеседников"
            detail: root.settings.permissions.callAudioSettingsDetail
            controlWidth: 190
            control: Loader {
                sourceComponent: root.settings.permissions.callAudioGranted ? grantedText : askButton
            }
            Component {
                id: grantedText
                Text {
                    text: "Разрешено"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.accentGreen
                }
            }
            Component {
                id: askButton
                ActionButton {
                    text: root.settings.permissions.callAudioButton
                    primary: root.settings.permissions.callAudioButtonPrimary
                    onClicked: root.settings.permissions.pressCallAudioButton()
                }
            }
        }
        SettingsDivider {}
        SettingsToggleRow {
            title: "Убирать эхо от динамиков"
            detail: "Когда звук идёт из колонок, голос из них не попадает в твою дорожку. Пока микрофон занят звонком, не включается: иначе собеседник слышал бы тебя тише. Эхо звонка тогда убирается из текста"
            checked: root.settings.echoCancellation
            onToggled: (on) => root.settings.echoCancellation = on
        }
        SettingsDivider { visible: pack.visible }
        SettingsRow {
            id: pack
            objectName: "pack"
            visible: root.settings.packShown
            title: "Распознавание и голоса"
            detail: root.settings.packDetail
            controlWidth: 190
            control: Loader {
                sourceComponent: root.settings.packControl === "progress" ? packProgress
                               : root.settings.packControl === "button" ? packButton : null
            }
            Component {
                id: packProgress
                ProgressTrack {
                    width: 90
                    indeterminate: root.settings.packProgress < 0
                    from: 0
                    to: 1
                    value: Math.max(0, root.settings.packProgress)
                }
            }
            Component {
                id: packButton
                ActionButton {
                    text: root.settings.packButton
                    onClicked: root.settings.prepareAssets()
                }
            }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Итоги"
        SettingsToggleRow {
            objectName: "summaryConsent"
            title: "Делать итоги сразу после записи"
            detail: "Текст разговора обрабатывает AI-провайдер через сервер Vesko. Звук остаётся на этом компьютере."
            checked: root.settings.summaryConsent
            onToggled: (on) => root.settings.summaryConsent = on
        }
    }
}
