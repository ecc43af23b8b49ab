// The "Диктовка" section: text insertion (only while assistive technologies are off), recording,
// the result (translation and style exclude each other), the advanced block, and last the
// writing styles and voice snippets ("Стиль и шаблоны"). Every value and rule is the section
// model's.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings
import Vesko.Writing
import Vesko.App

Column {
    id: root
    required property DictationSettingsModel section
    required property QtObject writing
    // Scrolled into view when "Стиль и шаблоны" is asked for.
    readonly property Item writingBlock: writingPage
    spacing: 24
    // A launcher made from the panel while the settings were closed shows when they open.
    onVisibleChanged: if (visible) root.section.browserLaunchers.reload()

    SettingsGroup {
        width: root.width
        visible: !root.section.hasAccessibilityPermission
        title: "Вставка текста"
        SettingsRow {
            title: "Универсальный доступ"
            detail: "Разреши Vesko вставлять текст в другие приложения: для этого в системе включаются специальные возможности."
            controlWidth: 190
            control: ActionButton { text: "Открыть настройки"; onClicked: root.section.openAccessibilitySettings() }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Запись"
        Loader {
            width: parent.width
            active: root.section.recorder !== null
            visible: active
            sourceComponent: HotkeyRecorderRow { recorder: root.section.recorder; busyTooltip: root.section.hotkeyTooltip }
        }
        // While another application holds the keyboard the chord hotkey cannot arrive.
        Item {
            id: secureInputNotice
            readonly property QtObject notice: root.section.secureInput
            width: parent.width
            visible: !!notice && notice.visible
            height: visible ? secureInputBlock.implicitHeight + 12 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: visible ? notice.title + ". " + notice.explanation : ""
            Column {
                id: secureInputBlock
                x: 16
                width: parent.width - 32
                spacing: 4
                Row {
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13; height: 13
                        symbol: "lock.shield"
                        color: Theme.primaryInk
                    }
                    Text {
                        objectName: "secureInputTitle"
                        text: secureInputNotice.notice ? secureInputNotice.notice.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12; font.weight: Font.Medium
                        color: Theme.primaryInk
                    }
                }
                Text {
                    width: parent.width
                    text: secureInputNotice.notice ? secureInputNotice.notice.explanation : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
            }
        }
        // A Wayland session: what the hotkey cannot reach, and what would reach it.
        Item {
            id: sessionNotice
            width: parent.width
            visible: root.section.hotkeySessionNotice.length > 0
            height: visible ? sessionBlock.implicitHeight + 12 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: visible ? root.section.hotkeySessionNotice : ""
            Column {
                id: sessionBlock
                x: 16
                width: parent.width - 32
                spacing: 8
                Text {
                    objectName: "hotkeySessionNotice"
                    width: parent.width
                    text: root.section.hotkeySessionNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
                ActionButton {
                    objectName: "nearestChordButton"
                    visible: root.section.nearestChordTitle.length > 0
                    text: root.section.nearestChordTitle
                    onClicked: root.section.chooseNearestChord()
                }
            }
        }
        Loader {
            width: parent.width
            readonly property QtObject offer: root.section.desktopShortcut
            active: !!offer && offer.offered
            visible: active
            sourceComponent: SettingsRow {
                title: root.section.desktopShortcut.title
                detail: root.section.desktopShortcut.detail
                controlWidth: 190
                control: ActionButton {
                    objectName: "desktopShortcutButton"
                    text: root.section.desktopShortcut.actionTitle
                    enabled: !root.section.desktopShortcut.busy
                    onClicked: root.section.desktopShortcut.toggle()
                }
            }
        }
        // The browsers Vesko was asked to start with their page tree on, each undone here.
        Repeater {
            model: root.section.browserLaunchers
            delegate: Column {
                id: launcherRow
                required property string launcherId
                required property string name
                width: parent ? parent.width : 0
                SettingsDivider {}
                SettingsRow {
                    width: launcherRow.width
                    title: "Ярлык «" + launcherRow.name + "» с доступностью"
                    detail: "Vesko сделал его по твоей просьбе: так Vesko видит поля страниц. Без него браузер запускается как раньше."
                    controlWidth: 190
                    control: ActionButton {
                        objectName: "removeLauncherButton"
                        text: "Убрать ярлык"
                        onClicked: root.section.browserLaunchers.remove(launcherRow.launcherId)
                    }
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Режим записи"
            controlWidth: 190
            control: SettingsPicker {
                objectName: "recordingModePicker"
                title: "Режим записи"
                options: root.section.recordingModeOptions
                selection: root.section.recordingMode
                onChosen: (value) => root.section.setRecordingMode(value)
            }
        }
        SettingsDivider {}
        SettingsToggleRow {
            title: "Ctrl+Shift+V вставляет последнюю диктовку"
            detail: root.section.pasteLastDictationDetail
            checked: root.section.pasteLastDictationShortcut
            onToggled: (on) => root.section.pasteLastDictationShortcut = on
        }
        SettingsDivider {}
        SettingsRow {
            title: "Микрофон"
            controlWidth: 190
            control: MicrophoneButton { title: root.section.microphoneTitle; onClicked: root.section.showMicrophonePicker() }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Язык диктовки"
            controlWidth: 190
            control: SettingsPicker {
                title: "Язык диктовки"
                options: root.section.dictationLanguageOptions
                selection: root.section.dictationLanguage
                onChosen: (value) => root.section.dictationLanguage = value
            }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Результат"
        SettingsRow {
            title: "Перевод результата"
            detail: root.section.translationNote
            controlWidth: 190
            control: SettingsPicker {
                objectName: "translationPicker"
                title: "Перевод результата"
                enabled: !root.section.deviceOnly
                options: root.section.translationOptions
                selection: root.section.outputLanguage
                onChosen: (value) => root.section.selectTranslation(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Стиль результата"
            detail: root.section.styleNote
            controlWidth: 190
            control: SettingsPicker {
                objectName: "stylePicker"
                title: "Стиль результата"
                enabled: !root.section.deviceOnly
                options: root.section.styleOptions
                selection: root.section.outputStyle
                onChosen: (value) => root.section.selectStyle(value)
            }
        }
        Item {
            width: parent.width
            visible: opacity > 0
            opacity: root.section.outputConflict.length > 0 ? 1 : 0
            height: visible ? conflict.implicitHeight + 12 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.OutCubic } }
            Row {
                id: conflict
                objectName: "outputConflict"
                x: 16
                width: parent.width - 32
                spacing: 6
                SymbolIcon { symbol: "info.circle"; width: 12; height: 12; color: Theme.accentInk; y: 2 }
                Text {
                    width: parent.width - 18
                    text: root.section.outputConflict
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.accentInk
                }
            }
        }
    }

    Column {
        width: root.width
        spacing: 24
        T.AbstractButton {
            id: advanced
            objectName: "mac-settings-dictation-advanced"
            width: parent.width
            implicitHeight: header.implicitHeight + 24
            hoverEnabled: true
            Accessible.name: "Дополнительно"
            readonly property bool screenReaderExpanded: root.section.advancedExpanded
            onClicked: root.section.toggleAdvanced()
            background: Rectangle {
                radius: 12
                color: Theme.cardBackground
                border.width: 1
                border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)
                FocusRing { control: advanced; shapeRadius: 12; outset: 3 }
            }
            contentItem: Item {
                Row {
                    id: header
                    x: 16
                    y: 12
                    width: parent.width - 32
                    spacing: 10
                    Column {
                        width: parent.width - 10 - chevron.width
                        spacing: 3
                        Text { text: "Дополнительно"; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.primaryInk }
                        Text {
                            width: parent.width
                            text: "Только на этом компьютере, текст, звуки и исправления"
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.secondaryInk
                        }
                    }
                    SymbolIcon {
                        id: chevron
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.right"
                        width: 11
                        height: 11
                        color: Theme.secondaryInk
                        rotation: root.section.advancedExpanded ? 90 : 0
                        Behavior on rotation { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.OutCubic } }
                    }
                }
            }
        }

        Column {
            objectName: "advancedBlock"
            width: parent.width
            spacing: 24
            visible: root.section.advancedExpanded

            Column {
                width: parent.width
                spacing: 12
                SettingsGroup {
                    width: parent.width
                    title: "Обработка"
                    SettingsToggleRow {
                        objectName: "mac-recognition-mode-onDevice"
                        title: "Только на этом компьютере"
                        detail: "Речь распознаётся на компьютере, записи не синхронизируются. Стили недоступны."
                        checked: root.section.deviceOnly
                        onToggled: (on) => root.section.deviceOnly = on
                    }
                    SettingsDivider { visible: engineChoice.visible }
                    // Which model dictation on this computer takes.
                    SettingsRow {
                        id: engineChoice
                        objectName: "onDeviceEngineRow"
                        visible: root.section.deviceOnly && root.section.onDeviceEngineOptions.length > 1
                        height: visible ? implicitHeight : 0
                        title: "Модель для диктовки"
                        controlWidth: 190
                        control: SettingsPicker {
                            objectName: "onDeviceEnginePicker"
                            title: "Модель для диктовки"
                            options: root.section.onDeviceEngineOptions
                            selection: root.section.onDeviceEngine
                            onChosen: (value) => root.section.chooseOnDeviceEngine(value)
                        }
                    }
                    // The models this computer can have, each with what its preparation does.
                    Repeater {
                        model: root.section.modelPreparationShown ? root.section.recognitionModels : null
                        delegate: Column {
                            required property string engine
                            required property string title
                            required property string detail
                            required property string status
                            required property bool downloading
                            required property real progress
                            required property string spoken
                            required property bool downloadAgain
                            width: parent ? parent.width : 0
                            SettingsDivider {}
                            SettingsRow {
                                id: modelRow
                                objectName: "recognitionModel-" + engine
                                width: parent.width
                                title: parent.title
                                detail: parent.detail
                                // A Tab stop: a screen reader reads the model's state and progress.
                                activeFocusOnTab: true
                                Accessible.role: Accessible.ListItem
                                Accessible.focusable: true
                                Accessible.description: parent.spoken
                                FocusRing { control: modelRow; shapeRadius: 8; outset: -2 }
                                controlWidth: downloadAgain ? 170 : 90
                                control: Item {
                                    implicitWidth: modelRow.controlWidth
                                    implicitHeight: 32
                                    ProgressTrack {
                                        objectName: "recognitionModelProgress-" + engine
                                        width: 90
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: downloading
                                        indeterminate: progress < 0
                                        value: Math.max(0, progress)
                                        Accessible.name: "Загрузка модели " + title
                                    }
                                    // Deletes the model and downloads it again: the way out of a damaged one.
                                    ActionButton {
                                        objectName: "recognitionModelAgain-" + engine
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: downloadAgain
                                        text: "Загрузить заново"
                                        Accessible.name: "Загрузить заново " + title
                                        onClicked: root.section.downloadAgain(engine)
                                    }
                                }
                            }
                            // What its preparation does now, under the row's own words.
                            Text {
                                objectName: "recognitionModelStatus-" + engine
                                x: 16
                                width: parent.width - 32
                                topPadding: -6
                                bottomPadding: 10
                                visible: text.length > 0
                                text: status
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.secondaryInk
                            }
                        }
                    }
                    SettingsDivider {}
                    SettingsToggleRow {
                        title: "Подсказывать имена из текста рядом с курсором"
                        detail: "Слова с заглавной буквы из поля, куда ты диктуешь, помогут правильно написать имена и названия. Поля для паролей не читаются."
                        checked: root.section.contextAwareness
                        onToggled: (on) => root.section.contextAwareness = on
                    }
                }
                SettingsNote {
                    leftPadding: 2
                    text: "Обычно словарь и эти подсказки могут отправляться на сервер вместе с аудио, чтобы точнее распознать речь. В режиме «Только на этом компьютере» они остаются на компьютере."
                }
                SettingsNote {
                    visible: root.section.deviceOnly
                    leftPadding: 2
                    text: "Речь, текст, статистика, разговоры и отдельный словарь остаются только на этом устройстве. Заметки не попадут в облако, даже если потом выключить режим; итоги разговора делаются, только если подтвердить отправку его текста. Такие записи не входят в резервную копию: при потере устройства они пропадут. Интернет тогда нужен только для входа и загрузки модели."
                }
                SettingsNote {
                    objectName: "languageUnavailable"
                    visible: root.section.languageUnavailableOnDevice
                    leftPadding: 2
                    text: "Этот язык пока недоступен на устройстве."
                }
            }

            SettingsGroup {
                width: parent.width
                title: "Текст"
                SettingsToggleRow {
                    title: "Сохранять точку в конце диктовки"
                    checked: root.section.keepFinalDictationPeriod
                    onToggled: (on) => root.section.keepFinalDictationPeriod = on
                }
            }

            SettingsGroup {
                width: parent.width
                title: "Отклик"
                SettingsToggleRow {
                    title: "Звуки диктовки"
                    checked: root.section.soundEnabled
                    onToggled: (on) => root.section.soundEnabled = on
                }
                SettingsDivider { visible: root.section.soundEnabled }
                SettingsRow {
                    visible: root.section.soundEnabled
                    height: visible ? implicitHeight : 0
                    title: "Громкость звуков"
                    controlWidth: 190
                    control: VolumeSlider {
                        value: root.section.soundVolume
                        onMoved: root.section.soundVolume = value
                        onPressedChanged: if (!pressed) root.section.volumeReleased()
                    }
                }
                SettingsDivider {}
                SettingsToggleRow {
                    title: "Приглушать музыку при записи"
                    checked: root.section.muteMusicWhileDictating
                    onToggled: (on) => root.section.muteMusicWhileDictating = on
                }
            }

            SettingsGroup {
                width: parent.width
                title: "Исправления и словарь"
                SettingsToggleRow {
                    title: "Запоминание исправлений"
                    detail: "Замечать исправленные слова после диктовки и в итогах разговоров."
                    checked: root.section.autoLearnCorrections
                    onToggled: (on) => root.section.autoLearnCorrections = on
                }
                SettingsDivider { visible: root.section.autoLearnCorrections }
                SettingsRow {
                    visible: root.section.autoLearnCorrections
                    height: visible ? implicitHeight : 0
                    title: "Добавление замен"
                    detail: "По умолчанию Vesko предлагает сохранить пару «было → стало»."
                    controlWidth: 190
                    control: SettingsPicker {
                        title: "Добавление замен"
                        options: root.section.learningModeOptions
                        selection: root.section.learningMode
                        onChosen: (value) => root.section.learningMode = value
                    }
                }
            }
        }
    }

    WritingWorkspace {
        id: writingPage
        objectName: "writingBlock"
        width: root.width
        workspace: root.writing
    }
}
