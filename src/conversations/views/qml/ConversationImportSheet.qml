// The sheet that imports an audio or video file: a drop zone and the file chooser. Drops are
// judged by the name only (an audio or video extension); the file itself is read by the import.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations

Popup {
    id: sheet
    required property ConversationsWorkspaceModel workspace
    property bool targeted: false
    property bool rejected: false

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 460
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onOpened: { targeted = false; rejected = false }

    background: Rectangle { color: Theme.cardBackground; radius: 14; border.color: Theme.cardBorder; border.width: 0.6 }
    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 12
                color: Theme.accentSoft
                SymbolIcon { anchors.centerIn: parent; width: 17; height: 17; symbol: "waveform"; color: Theme.accentInk }
            }
            Text {
                text: "Загрузить запись"
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Vesko разберёт файл как разговор: реплики, голоса и итоги. Исходный файл останется на месте."
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        AbstractButton {
            id: zone
            objectName: "conversations-import-zone"
            Layout.fillWidth: true
            Layout.preferredHeight: 170
            Accessible.name: "Выбрать файл записи"
            onClicked: sheet.chooseRecording()
            background: Rectangle {
                radius: 14
                color: sheet.targeted ? Theme.accentSoft : Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.5)
                border.width: 1.5
                border.color: sheet.targeted ? Theme.accentGreen : Theme.cardBorder
            }
            contentItem: Column {
                spacing: 8
                topPadding: 28
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 30; height: 30
                    symbol: sheet.targeted ? "arrow.down.circle.fill" : "arrow.down.doc"
                    color: sheet.targeted ? Theme.accentGreen : Theme.secondaryInk
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: sheet.targeted ? "Отпусти, чтобы загрузить" : "Перетащи сюда аудио или видео"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Theme.primaryInk
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "MP3, M4A, WAV, MP4, MOV и другие форматы"
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
            }
            DropArea {
                anchors.fill: parent
                onEntered: (drag) => {
                    sheet.targeted = true
                    sheet.rejected = false
                    drag.accept(Qt.CopyAction)
                }
                onExited: sheet.targeted = false
                onDropped: (drop) => {
                    sheet.targeted = false
                    if (sheet.workspace.dropFiles(drop.urls))
                        drop.accept(Qt.CopyAction)
                    else
                        sheet.rejected = true
                }
            }
        }
        Text {
            objectName: "conversations-import-rejected"
            visible: sheet.rejected
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Это не аудио и не видео. Выбери другой файл."
            font.pixelSize: 12
            color: Theme.destructiveInk
        }
        RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            ActionButton { text: "Отмена"; onClicked: sheet.close() }
            ActionButton { text: "Выбрать файл…"; primary: true; onClicked: sheet.chooseRecording() }
        }
    }
    Shortcut { enabled: sheet.opened && !chooser.visible; sequences: ["Return", "Enter"]; onActivated: sheet.chooseRecording() }

    // Each opening starts in Downloads, not where the dialog was last. Qt's own dialog takes
    // the folder only once it is open.
    function chooseRecording() {
        chooser.currentFolder = sheet.workspace.importFolder()
        chooser.open()
        chooser.currentFolder = sheet.workspace.importFolder()
    }
    FileDialog {
        id: chooser
        title: "Выбрать файл записи"
        nameFilters: ["Аудио и видео (*.mp3 *.m4a *.wav *.aac *.flac *.ogg *.opus *.mp4 *.mov *.m4v *.webm *.mkv)", "Все файлы (*)"]
        onAccepted: {
            if (!sheet.workspace.dropFiles([selectedFile]))
                sheet.rejected = true
        }
    }
}
