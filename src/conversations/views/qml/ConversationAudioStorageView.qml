// The settings group "Срок хранения аудио": the retention period, whether conversations follow
// it, the stored conversation audio and deleting all of it. Texts and states come from the
// model; the retention period is the settings' own value, handed in and out.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations

SettingsGroup {
    id: root

    required property ConversationAudioStorage storage
    // The application's retention period in days; `retentionPicked` hands a new choice out.
    property int retention: 7
    signal retentionPicked(int days)

    // The error colour of the block: its own red, a little softer than the destructive ink.
    readonly property color errorRed: Theme.dark ? Qt.rgba(240 / 255, 173 / 255, 153 / 255, 1) : Qt.rgba(171 / 255, 68 / 255, 58 / 255, 1)
    // The confirmation shows while the model asks for it; closing it tells the model.
    readonly property bool asked: storage.pending

    title: "Срок хранения аудио"
    // The period may be given before the model while the block is made; the model gets it on completion.
    onRetentionChanged: if (storage) storage.retentionDays = retention
    Component.onCompleted: storage.retentionDays = retention
    onAskedChanged: asked ? confirmation.open() : confirmation.close()

    SettingsRow {
        title: "Удалять аудио через"
        detail: "Для заметок и разговоров на этом компьютере. Тексты и итоги остаются."
        controlWidth: 140
        control: SettingsPicker {
            objectName: "retentionPicker"
            title: "Удалять аудио через"
            options: root.storage.retentionOptions
            selection: root.retention
            onChosen: (value) => root.retentionPicked(value)
        }
    }
    SettingsDivider {}
    SettingsToggleRow {
        objectName: "followSwitch"
        enabled: root.storage.followEnabled
        title: "Разговоры тоже по этому сроку"
        detail: root.storage.followDetail
        // The switch shows the stored state until the confirmed action stores a new one.
        checked: root.storage.conversationsFollow
        onToggled: (on) => root.storage.setRetentionEnabled(on)
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "audioSummary"
        title: "Аудио разговоров"
        detail: root.storage.summary
        controlWidth: 190
        control: Row {
            spacing: 10
            layoutDirection: Qt.RightToLeft
            ActionButton {
                objectName: "deleteAudio"
                text: "Удалить аудио…"
                destructive: true
                enabled: root.storage.deleteEnabled
                onClicked: root.storage.prepareClearAll()
            }
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                running: root.storage.busy
            }
        }
    }
    Text {
        objectName: "errorLine"
        visible: root.storage.error.length > 0
        text: root.storage.error
        textFormat: Text.PlainText
        color: root.errorRed
        font.pixelSize: 12
        width: parent.width
        wrapMode: Text.WordWrap
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
    }

    ConfirmationSheet {
        id: confirmation
        objectName: "confirmation"
        title: root.storage.sheetTitle
        message: root.storage.sheetMessage
        actionTitle: root.storage.sheetActionTitle
        destructive: true
        onClosed: root.storage.dismiss()
        onConfirmed: root.storage.confirm()
    }
}
