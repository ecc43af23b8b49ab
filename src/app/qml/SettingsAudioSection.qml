// The "Аудио и приватность" section: keeping dictation audio and its size with "Удалить аудио",
// the retention block (the conversations' own, for the signed-in account), the recordings that
// wait for processing with "Удалить записи", and the note on where texts are kept. Both
// deletions ask first.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations
import Vesko.App

Column {
    id: root
    required property AudioSettingsModel section
    spacing: 24

    // Measured each time the section comes on screen; a page built in the background waits.
    Component.onCompleted: if (visible) section.measure()
    onVisibleChanged: {
        if (visible)
            section.measure()
        else {
            eraseAudio.close()
            erasePending.close()
        }
    }

    SettingsGroup {
        width: root.width
        title: "Хранение аудио заметок"
        SettingsToggleRow {
            objectName: "keepAudio"
            title: "Сохранять аудио на этом компьютере"
            checked: root.section.keepAudio
            onToggled: (on) => root.section.keepAudio = on
        }
        SettingsDivider {}
        SettingsRow {
            objectName: "savedAudio"
            title: "Сохранённое аудио"
            detail: root.section.savedAudioDetail
            controlWidth: 190
            control: ActionButton { objectName: "eraseAudio"; text: "Удалить аудио"; destructive: true; onClicked: eraseAudio.open() }
        }
    }

    // Signed in, the conversations' block; signed out there are no conversations: only the period.
    Loader {
        width: root.width
        active: root.section.storage !== null
        visible: active
        sourceComponent: ConversationAudioStorageView {
            storage: root.section.storage
            retention: root.section.retentionDays
            onRetentionPicked: (days) => root.section.retentionDays = days
        }
    }
    SettingsGroup {
        width: root.width
        visible: root.section.storage === null
        title: "Срок хранения аудио"
        SettingsRow {
            title: "Удалять аудио через"
            detail: "Для заметок на этом компьютере. Тексты остаются."
            controlWidth: 140
            control: SettingsPicker {
                objectName: "retentionPicker"
                title: "Удалять аудио через"
                options: root.section.retentionOptions
                selection: root.section.retentionDays
                onChosen: (value) => root.section.retentionDays = value
            }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Если обработка не удалась"
        Text {
            width: parent.width
            padding: 16
            text: "Пока идёт диктовка, Vesko держит копию аудио на компьютере, чтобы запись не пропала при сбое или без интернета. После обработки копия удаляется. Записи, которые не удалось обработать, ждут повтора, пока ты их не обработаешь или не удалишь. Срок хранения аудио на них не действует."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        SettingsDivider {}
        SettingsRow {
            objectName: "pendingRecordings"
            title: "Ждут обработки"
            detail: root.section.pendingDetail
            controlWidth: 190
            control: ActionButton { objectName: "erasePending"; text: "Удалить записи"; destructive: true; onClicked: erasePending.open() }
        }
    }

    SettingsNote { width: root.width; text: "Тексты всех записей сохраняются в аккаунте, кроме режима «Только на этом компьютере»." }

    DocumentsGroup { objectName: "documentsGroup"; width: root.width }

    ConfirmationSheet {
        id: eraseAudio
        objectName: "eraseAudioSheet"
        title: "Удалить аудио заметок?"
        message: "Тексты и обработанные версии заметок сохранятся. Разговоры и их аудио останутся."
        actionTitle: "Удалить аудио"
        destructive: true
        onConfirmed: root.section.confirmEraseAudio()
    }
    ConfirmationSheet {
        id: erasePending
        objectName: "erasePendingSheet"
        title: "Удалить незавершённые записи?"
        message: "Аудио для повторной обработки будет удалено с этого компьютера. Готовые заметки сохранятся."
        actionTitle: "Удалить записи"
        destructive: true
        onConfirmed: root.section.confirmErasePending()
    }
}
