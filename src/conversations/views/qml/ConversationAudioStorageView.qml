// The settings block "Срок хранения аудио": the retention period, whether conversations
// follow it, the stored conversation audio and deleting all of it. Texts and states come
// from the model; the retention period is the settings' own value, handed in and out.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations

Column {
    id: root

    required property ConversationAudioStorage storage
    // The application's retention period in days; `retentionPicked` hands a new choice out.
    property int retention: 7
    signal retentionPicked(int days)

    readonly property bool dark: palette.window.hslLightness < 0.5
    readonly property color errorRed: dark ? Qt.rgba(240 / 255, 173 / 255, 153 / 255, 1) : Qt.rgba(171 / 255, 68 / 255, 58 / 255, 1)

    spacing: 0
    // The period may be given before the model while the block is made; the model gets it on completion.
    onRetentionChanged: if (storage) storage.retentionDays = retention
    Component.onCompleted: storage.retentionDays = retention

    Label {
        text: "Срок хранения аудио"
        font.bold: true
        bottomPadding: 6
    }

    RowLayout {
        width: root.width
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: "Удалять аудио через" }
            Label {
                text: "Для заметок и разговоров на этом компьютере. Тексты и итоги остаются."
                textFormat: Text.PlainText
                opacity: 0.7
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
        ComboBox {
            objectName: "retentionPicker"
            Layout.preferredWidth: 140
            model: root.storage.retentionOptions
            textRole: "text"
            valueRole: "days"
            displayText: root.storage.retentionTitle
            Accessible.name: "Удалять аудио через"
            Accessible.description: displayText
            currentIndex: indexOfValue(root.retention)
            onActivated: root.retentionPicked(currentValue)
        }
    }

    Rectangle { width: root.width; height: 1; opacity: 0.15; color: palette.text }

    RowLayout {
        width: root.width
        enabled: root.storage.followEnabled
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: "Разговоры тоже по этому сроку" }
            Label {
                text: root.storage.followDetail
                textFormat: Text.PlainText
                opacity: 0.7
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
        Switch {
            objectName: "followSwitch"
            checked: root.storage.conversationsFollow
            // The switch shows the stored state until the confirmed action stores a new one.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => root.storage.conversationsFollow)
                root.storage.setRetentionEnabled(wanted)
            }
        }
    }

    Rectangle { width: root.width; height: 1; opacity: 0.15; color: palette.text }

    RowLayout {
        width: root.width
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: "Аудио разговоров" }
            Label {
                objectName: "audioSummary"
                text: root.storage.summary
                textFormat: Text.PlainText
                opacity: 0.7
            }
        }
        RowLayout {
            Layout.preferredWidth: 190
            spacing: 10
            BusyIndicator {
                running: root.storage.busy
                visible: running
                implicitWidth: 16
                implicitHeight: 16
            }
            Button {
                objectName: "deleteAudio"
                text: "Удалить аудио…"
                enabled: root.storage.deleteEnabled
                onClicked: root.storage.prepareClearAll()
            }
        }
    }

    Label {
        objectName: "errorLine"
        visible: root.storage.error.length > 0
        text: root.storage.error
        textFormat: Text.PlainText
        color: root.errorRed
        font.pixelSize: 12
        width: root.width
        wrapMode: Text.WordWrap
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
    }

    Dialog {
        id: confirmation
        objectName: "confirmation"
        modal: true
        focus: true
        visible: root.storage.pending
        // A set width: the wrapped message would otherwise size the dialog that sizes it.
        width: 400
        title: root.storage.sheetTitle
        onRejected: root.storage.dismiss()
        contentItem: Label {
            text: root.storage.sheetMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        // The kit's buttons in a plain row: a DialogButtonBox of this Qt crashes the application
        // when its page is destroyed.
        footer: Item {
            implicitHeight: 56
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ActionButton { text: "Отмена"; onClicked: confirmation.reject() }
                ActionButton { text: root.storage.sheetActionTitle; destructive: true; onClicked: confirmation.accept() }
            }
        }
        onAccepted: {
            root.storage.dismiss()
            root.storage.confirm()
        }
    }
}
