// "Экспорт и данные": where the archive goes (a ZIP file on this computer or a link by
// e-mail), what it will contain, the export with its progress, the resend confirmation after
// an unconfirmed e-mail and the save dialog of a built archive. The model decides everything;
// this view shows its fields and calls its operations.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Vesko.Controls
import Vesko.Settings
import Vesko.AccountArchive

Column {
    id: root
    required property AccountArchiveModel model
    /// The save dialog, for tests that choose a place in it.
    readonly property alias saveDialog: saveDialog
    readonly property color green: Theme.accentGreen
    spacing: 20

    // The model goes first when the account changes or the application quits (its owner
    // cancels the run then), so a view on its way out may find none.
    function cancelAll() {
        saveDialog.close()
        if (root.model)
            root.model.cancelExport()
    }

    Component.onCompleted: root.model.startRefresh()
    Component.onDestruction: root.cancelAll()
    onVisibleChanged: visible && root.model ? root.model.startRefresh() : root.cancelAll()

    Connections {
        target: root.model
        function onFileURLChanged() {
            if (root.model.fileURL.length === 0) {
                saveDialog.close()
                return
            }
            if (!root.model.isAwaitingDestination(root.model.fileURL))
                return
            saveDialog.currentFolder = root.model.saveFolder
            saveDialog.selectedFile = root.model.suggestedSaveURL
            saveDialog.open()
            root.model.destinationShown()
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "archiveSaveDialog"
        fileMode: FileDialog.SaveFile
        // The dialog saves: its button says so (Qt's own dialog says "Открыть" otherwise).
        acceptLabel: "Сохранить"
        nameFilters: ["ZIP (*.zip)"]
        defaultSuffix: "zip"
        onAccepted: root.model.saveTo(selectedFile)
        onRejected: root.model.destinationDismissed()
    }

    ConfirmationSheet {
        id: resend
        objectName: "archiveResendSheet"
        title: "Повторить экспорт?"
        message: "Предыдущее письмо могло прийти. Проверь почту: повтор может отправить ещё одно письмо."
        actionTitle: "Повторить"
        onConfirmed: root.model.exportArchive(true)
    }

    Text {
        width: root.width
        text: "Заметки, разговоры и итоги — в одном ZIP."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.secondaryInk
    }

    Rectangle {
        id: card
        width: root.width
        height: destinations.implicitHeight
        radius: 16
        color: Theme.cardBackground
        Column {
            id: destinations
            width: parent.width
            ArchiveDestinationRow {
                objectName: "archiveDeviceRow"
                width: parent.width
                value: "device"
                chosen: root.model.destination === "device"
                enabled: !root.model.busy
                symbol: "internaldrive"
                title: "Скачать на это устройство"
                detail: "Тексты и сохранившееся здесь аудио. Сохранение в файл."
                onChoose: root.model.destination = "device"
            }
            Rectangle { x: 16; width: parent.width - 32; height: 1; color: Theme.cardBorder }
            ArchiveDestinationRow {
                objectName: "archiveEmailRow"
                width: parent.width
                value: "email"
                chosen: root.model.destination === "email"
                enabled: !root.model.busy
                symbol: "envelope"
                title: "Получить на почту"
                detail: "Все данные аккаунта. Без аудио и записей «только на устройстве»."
                onChoose: root.model.destination = "email"
            }
        }
    }

    Rectangle {
        width: root.width
        height: privateToggle.implicitHeight
        radius: 12
        color: Theme.cardBackground
        visible: root.model.destination === "device" && root.model.hasPrivateRecords
        SettingsToggleRow {
            id: privateToggle
            objectName: "archivePrivateToggle"
            width: parent.width
            enabled: !root.model.busy
            title: "Включить записи «только на устройстве»"
            checked: root.model.includePrivate
            onToggled: (on) => root.model.includePrivate = on
        }
    }

    Text {
        objectName: "archiveEmailDetail"
        width: root.width
        visible: root.model.destination === "email"
        text: "Сервер подготовит архив и пришлёт ссылку на почту аккаунта. Аудио останется на устройствах."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.secondaryInk
    }

    Rectangle {
        objectName: "archiveContents"
        width: root.width
        visible: root.model.destination === "device"
        height: contents.implicitHeight + 32
        radius: 12
        color: Qt.rgba(root.green.r, root.green.g, root.green.b, 0.08)
        Column {
            id: contents
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
            Row {
                visible: root.model.isRefreshing && !root.model.busy
                spacing: 8
                Spinner { width: 16; height: 16; running: parent.visible }
                Text {
                    text: "Обновляем состав архива…"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.primaryInk
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Column {
                width: parent.width
                spacing: 8
                visible: !(root.model.isRefreshing && !root.model.busy)
                Text {
                    objectName: "archiveCounts"
                    width: parent.width
                    text: root.model.countsLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryInk
                }
                Text {
                    objectName: "archiveAudioLine"
                    width: parent.width
                    text: root.model.audioLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.primaryInk
                }
                Text {
                    objectName: "archiveAccountNote"
                    width: parent.width
                    visible: text.length > 0
                    text: root.model.accountNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
                Text {
                    objectName: "archiveMissingAudio"
                    width: parent.width
                    visible: text.length > 0
                    text: root.model.missingAudioNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
            }
        }
    }

    Row {
        objectName: "archiveMessage"
        width: root.width
        spacing: 6
        visible: root.model.message.length > 0
        SymbolIcon { symbol: "checkmark.circle"; width: 16; height: 16; color: root.green }
        Text {
            width: root.width - 22
            text: root.model.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: root.green
        }
    }

    Text {
        objectName: "archiveError"
        width: root.width
        visible: root.model.error.length > 0
        text: root.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.destructiveInk
    }

    ArchiveExportProgressView {
        objectName: "archiveProgress"
        width: root.width
        visible: root.model.busy
        model: root.model
        onCancel: root.cancelAll()
    }

    ActionButton {
        objectName: "archiveExport"
        visible: !root.model.busy
        enabled: !root.model.isRefreshing && root.model.hasOwner
        primary: true
        symbol: "square.and.arrow.up"
        text: root.model.exportTitle
        height: Math.max(30, implicitHeight)
        onClicked: {
            if (root.model.needsRetryConfirmation())
                resend.open()
            else
                root.model.exportArchive(false)
        }
    }

    Text {
        width: root.width
        text: "Оригиналы останутся в Vesko. Аудио между устройствами не передаётся."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.secondaryInk
    }
}
