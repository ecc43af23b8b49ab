// The selected note: date, device, where the text went, versions, copy and actions; the
// player when its audio is on this computer, else the line that tells why there is none; a
// private note with its audio here can be recognised again; the text; the word count.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Notes

Item {
    id: pane
    required property NotesWorkspaceModel workspace
    readonly property NoteDetailModel note: workspace.detail
    readonly property bool compact: width < 560
    property bool copied: false
    property bool sharing: false

    Timer { id: copiedTimer; interval: 1400; onTriggered: pane.copied = false }

    Column {
        id: head
        x: Math.max(28, (pane.width - 840) / 2)
        width: Math.min(840, pane.width - 56)
        Item {
            id: band
            width: parent.width
            height: 64
            // Wide: the date with the time when the whole row fits, else the time alone with
            // tighter spacing and a narrower badge. Compact: the time, and the versions menu as
            // soon as there is one version.
            readonly property bool showsDate: !pane.compact
                && pane.note.wideHeaderShowsDate(width, dateTimeMetrics.advanceWidth, device.implicitWidth,
                                                       badge.text !== "" ? badge.naturalWidth : 0, trailing.implicitWidth)
            TextMetrics { id: dateTimeMetrics; font.pixelSize: 12; text: pane.note.dateText + " · " + pane.note.timeText }
            // Whatever does not fit beside the buttons is cut off, never drawn under them.
            Item {
                id: metaBox
                width: Math.max(0, band.width - trailing.width - 8 - (band.showsDate ? 12 : 4))
                height: band.height
                clip: true
                Row {
                    id: meta
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: band.showsDate || pane.compact ? 8 : 6
                    Text {
                        id: headerDate
                        objectName: "mac-note-header-date"
                        anchors.verticalCenter: parent.verticalCenter
                        text: band.showsDate ? dateTimeMetrics.text : pane.note.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryInk
                    }
                    NoteDevice { id: device; visible: !pane.compact; source: pane.note.source; anchors.verticalCenter: parent.verticalCenter }
                    InsertionBadge {
                        id: badge
                        visible: !pane.compact && text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        insertion: pane.note.insertion
                        // Shortened with an ellipsis rather than cut by the box.
                        maximumWidth: Math.min(band.showsDate ? 180 : 120,
                                               metaBox.width - headerDate.width - device.width - 2 * meta.spacing)
                    }
                    HoverTip { text: pane.note.dateText + " · " + pane.note.timeText + " · " + device.Accessible.name; shown: metaHover.hovered && !pane.compact }
                    HoverHandler { id: metaHover }
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VersionSwitcher {
                    visible: !(pane.compact && pane.note.versions.length > 0)
                    anchors.verticalCenter: parent.verticalCenter
                    versions: pane.note.versions
                    selection: pane.workspace.selectedVersionID === "" ? null : pane.workspace.selectedVersionID
                    onSelected: (id) => pane.workspace.selectedVersionID = id ?? ""
                }
                // Made only where it shows: most notes are read in the wide pane.
                Loader {
                    active: pane.compact && pane.note.versions.length > 0
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: CompactVersions {
                        versions: pane.note.versions
                        selection: pane.workspace.selectedVersionID === "" ? null : pane.workspace.selectedVersionID
                        onSelected: (id) => pane.workspace.selectedVersionID = id ?? ""
                    }
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    IconButton {
                        objectName: "mac-note-copy"
                        accent: true
                        symbol: pane.copied ? "checkmark" : "doc.on.doc"
                        Accessible.name: pane.copied ? "Скопировано" : "Копировать текст"
                        HoverTip { text: pane.copied ? "Текст скопирован" : "Копировать текст" }
                        onClicked: {
                            pane.workspace.copyShownText()
                            if (!pane.copied) { pane.copied = true; copiedTimer.restart() }
                        }
                    }
                    IconButton {
                        id: actionsButton
                        symbol: "ellipsis"
                        symbolSize: 18
                        Accessible.name: "Действия с заметкой"
                        HoverTip { text: "Действия с заметкой" }
                        onClicked: actions.visible ? actions.close() : actions.open()
                        ShareAnchor {
                            anchors.fill: parent
                            items: [pane.note.text]
                            requested: pane.sharing
                            onRequestedChanged: pane.sharing = requested
                            onShareText: (text) => pane.workspace.shareText(text)
                        }
                        Popup {
                            id: actions
                            focus: true
                            y: parent.height + 4
                            x: parent.width - width
                            width: 216
                            padding: 8
                            background: Rectangle { radius: 12; color: Theme.cardBackground; border.color: Theme.cardBorder }
                            Column {
                                width: parent.width
                                spacing: 4
                                PopoverRow { width: parent.width; text: "Поделиться"; symbol: "square.and.arrow.up"
                                    onClicked: { actions.close(); pane.sharing = true } }
                                Rectangle { x: 10; width: parent.width - 20; height: 1; color: Theme.cardBorder }
                                PopoverRow { width: parent.width; text: "Удалить заметку"; symbol: "trash"; destructive: true
                                    onClicked: { actions.close(); pane.workspace.deleteNote(pane.note.noteID) } }
                            }
                        }
                    }
                }
            }
        }
        NotePlayer {
            visible: pane.note.audioPath !== ""
            width: parent.width
            topPadding: 10
            bottomPadding: 22
            path: pane.note.audioPath
            milliseconds: pane.note.audioMilliseconds
            toggleRequest: pane.workspace.playToggle
        }
    }
    Flickable {
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 72
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: body
            x: Math.max(28, (pane.width - 840) / 2)
            y: 44
            width: Math.min(840, pane.width - 56)
            spacing: 28
            Row {
                visible: pane.note.deviceOnly
                spacing: 5
                SymbolIcon { width: 12; height: 12; symbol: "lock.shield.fill"; color: Theme.accentGreen; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Конфиденциально · только на этом компьютере"; font.pixelSize: 11; color: Theme.accentGreen }
            }
            Text {
                visible: pane.note.deviceOnly
                width: parent.width
                wrapMode: Text.Wrap
                text: "Запись и её статистика не синхронизируются. Повторное распознавание тоже выполняется локально."
                font.pixelSize: 11
                color: Theme.secondaryInk
            }
            TextEdit {
                width: parent.width
                text: pane.note.text
                textFormat: TextEdit.PlainText
                // Qt gives a read-only TextEdit no text a screen reader can read: it says it here.
                Accessible.name: "Текст заметки"
                Accessible.description: text
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 18
                color: Theme.primaryInk
            }
            Row {
                visible: pane.note.retention !== ""
                spacing: 6
                SymbolIcon { width: 12; height: 12; symbol: "waveform"; color: Theme.secondaryInk; anchors.verticalCenter: parent.verticalCenter }
                Text { text: pane.note.retention; font.pixelSize: 11; color: Theme.secondaryInk }
            }
            ActionButton {
                objectName: "mac-note-reprocess"
                visible: pane.note.reprocessable
                enabled: !pane.workspace.reprocessing
                symbol: "arrow.clockwise"
                text: "Распознать заново на этом компьютере"
                onClicked: pane.workspace.reprocessSelectedNote()
            }
            Item {
                width: parent.width
                height: 30
                Row {
                    spacing: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: pane.note.wordCount; font.pixelSize: 12; color: Theme.secondaryInk; opacity: 0.7 }
                    NoteDevice { visible: pane.compact; source: pane.note.source; anchors.verticalCenter: parent.verticalCenter }
                    InsertionBadge {
                        visible: pane.compact && text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        insertion: pane.note.insertion
                        maximumWidth: 100
                    }
                }
                WorkspaceSignature { anchors.right: parent.right }
            }
        }
    }
}
