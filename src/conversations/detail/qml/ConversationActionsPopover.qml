// The header's actions popover: the main page (rename, share, move, refresh, recognise again,
// speaker count, delete), the share page and the move page; 236 px wide on the popover surface.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

Popup {
    id: popover
    required property ConversationDetail detail
    required property ConversationHeaderModel heading
    required property ConversationSummaryModel summary
    objectName: "ConversationActionsPopover"
    width: 236
    padding: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    visible: detail.actionsShown
    onClosed: detail.actionsShown = false
    background: Rectangle {
        radius: 12
        color: ConversationPalette.popoverSurface
        border.width: 1
        border.color: Theme.cardBorder
    }

    component Row: PopoverRow {
        id: item
        property string title
        Layout.fillWidth: true
        Accessible.name: title
        opacity: enabled ? 1 : 0.45
        contentItem: MenuLabel { title: item.title; symbol: item.symbol; hovered: item.menuRowHovered; color: item.ink }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        implicitHeight: 1
        color: Theme.cardBorder
    }

    contentItem: ColumnLayout {
        spacing: 4
        // Main page.
        ColumnLayout {
            visible: !popover.detail.sharingShown && !popover.detail.movingShown
            spacing: 4
            Layout.fillWidth: true
            Row { objectName: "detail-rename"; title: "Переименовать"; symbol: "pencil"; onClicked: popover.detail.startRenaming() }
            Row { objectName: "detail-share"; title: "Поделиться"; symbol: "square.and.arrow.up"; enabled: popover.heading.shareEnabled; onClicked: popover.detail.sharingShown = true }
            Row { objectName: "detail-move"; title: "Переместить в папку"; symbol: "folder"; onClicked: popover.detail.movingShown = true }
            Row { objectName: "detail-refresh"; title: "Обновить итоги"; symbol: "sparkles"; visible: popover.summary.hasSummary; enabled: popover.heading.refreshEnabled; onClicked: popover.detail.refreshSummary() }
            Row { objectName: "detail-reprocess"; title: "Распознать аудио заново"; symbol: "waveform"; enabled: popover.heading.reprocessEnabled; onClicked: popover.detail.reprocess() }
            Row { objectName: "detail-count"; title: "Уточнить число говорящих"; symbol: "person.2"; visible: popover.heading.countOffered; enabled: popover.heading.countEnabled; onClicked: popover.detail.openSpeakerCount() }
            Divider {}
            Row { objectName: "detail-delete"; title: "Удалить разговор"; symbol: "trash"; destructive: true; onClicked: popover.detail.deleteConversation() }
        }
        // Share page.
        Loader {
            Layout.fillWidth: true
            active: popover.detail.sharingShown
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 4
                Row { title: "Назад"; symbol: "chevron.left"; onClicked: popover.detail.sharingShown = false }
                Divider {}
                Row { title: "Итоги"; symbol: "text.alignleft"; visible: popover.summary.hasSummary; onClicked: popover.detail.share("summary") }
                Row { title: "Итоги в Markdown"; symbol: "number"; visible: popover.summary.hasSummary; onClicked: popover.detail.share("summaryMarkdown") }
                Row { title: "Весь диалог"; symbol: "text.bubble"; onClicked: popover.detail.share("dialogue") }
                Row { title: "Диалог в Markdown"; symbol: "number"; onClicked: popover.detail.share("dialogueMarkdown") }
                AudioShareRowView { Layout.fillWidth: true; detail: popover.detail; title: "Аудиозапись" }
            }
        }
        // Move page.
        ColumnLayout {
            visible: popover.detail.movingShown && !popover.detail.sharingShown
            spacing: 4
            Layout.fillWidth: true
            Row { title: "Назад"; symbol: "chevron.left"; onClicked: popover.detail.movingShown = false }
            Divider {}
            Repeater {
                model: popover.heading.folders
                delegate: PopoverRow {
                    id: folderRow
                    required property var modelData
                    Layout.fillWidth: true
                    Accessible.name: modelData.name
                    highlighted: modelData.current
                    onClicked: popover.detail.moveToFolder(modelData.id)
                    contentItem: RowLayout {
                        spacing: 10
                        MenuIcon { symbol: folderRow.modelData.symbol; hovered: folderRow.menuRowHovered }
                        Text {
                            Layout.fillWidth: true
                            text: folderRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.primaryInk
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                        SymbolIcon { visible: folderRow.modelData.current; symbol: "checkmark"; implicitWidth: 12; implicitHeight: 12; color: Theme.primaryInk }
                    }
                }
            }
        }
    }
}
