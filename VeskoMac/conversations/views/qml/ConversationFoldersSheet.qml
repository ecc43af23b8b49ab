// The folders sheet: every folder with its tile, name and description, its count and delete
// button, a new folder, and the note that conversations of a deleted folder stay.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations

Popup {
    id: sheet
    required property ConversationsWorkspaceModel workspace
    property string focusID

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 480
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onOpened: focusID = ""

    background: Rectangle { color: Theme.cardBackground; radius: 14; border.color: Theme.cardBorder; border.width: 0.6 }
    contentItem: ColumnLayout {
        spacing: 14
        RowLayout {
            Text { text: "Папки"; font.pixelSize: 19; font.weight: Font.DemiBold; color: Theme.primaryInk; Accessible.role: Accessible.Heading }
            Item { Layout.fillWidth: true }
            SymbolButton { symbol: "xmark"; color: Theme.secondaryInk; Accessible.name: "Закрыть"; onClicked: sheet.close() }
        }
        ListView {
            id: folders
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 420)
            clip: true
            spacing: 4
            interactive: contentHeight > height
            model: sheet.workspace.folderEntries
            delegate: Rectangle {
                id: folderRow
                required property string value
                required property string title
                required property string note
                required property string symbol
                required property int count
                required property color tint
                width: ListView.view.width
                height: 52
                radius: 12
                color: rowHover.hovered || nameField.activeFocus || noteField.activeFocus
                       ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6) : "transparent"
                HoverHandler { id: rowHover }
                function commit() { sheet.workspace.commitFolder(value, nameField.text, noteField.text) }
                Component.onCompleted: if (sheet.focusID === value) nameField.forceActiveFocus()
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 10.08
                        color: Qt.rgba(folderRow.tint.a > 0 ? folderRow.tint.r : Theme.secondaryInk.r,
                                       folderRow.tint.a > 0 ? folderRow.tint.g : Theme.secondaryInk.g,
                                       folderRow.tint.a > 0 ? folderRow.tint.b : Theme.secondaryInk.b, 0.18)
                        SymbolIcon { anchors.centerIn: parent; width: 15; height: 15; symbol: folderRow.symbol; color: folderRow.tint.a > 0 ? folderRow.tint : Theme.secondaryInk }
                        ToolTip.visible: tileHover.hovered
                        ToolTip.text: "Значок и цвет"
                        HoverHandler { id: tileHover }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        TextField {
                            id: nameField
                            Layout.fillWidth: true
                            text: folderRow.title
                            placeholderText: "Название"
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.primaryInk
                            padding: 0
                            background: Item {}
                            onAccepted: folderRow.commit()
                            onActiveFocusChanged: if (!activeFocus) folderRow.commit()
                        }
                        TextField {
                            id: noteField
                            Layout.fillWidth: true
                            text: folderRow.note
                            placeholderText: "Добавить описание"
                            font.pixelSize: 13
                            color: Theme.secondaryInk
                            padding: 0
                            background: Item {}
                            onAccepted: folderRow.commit()
                            onActiveFocusChanged: if (!activeFocus) folderRow.commit()
                        }
                    }
                    Text { text: folderRow.count; font.pixelSize: 13; color: Theme.secondaryInk }
                    SymbolButton {
                        symbol: "trash"
                        color: sheet.workspace.rustInk
                        opacity: rowHover.hovered ? 1 : 0
                        enabled: rowHover.hovered
                        Accessible.name: "Удалить папку"
                        ToolTip.visible: hovered
                        ToolTip.text: "Удалить папку"
                        onClicked: sheet.workspace.deleteFolder(folderRow.value)
                    }
                }
            }
        }
        AbstractButton {
            objectName: "conversations-new-folder"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            onClicked: sheet.focusID = sheet.workspace.createFolder()
            background: Rectangle { radius: 12; color: "transparent"; border.width: 1; border.color: Theme.cardBorder }
            contentItem: RowLayout {
                spacing: 12
                Item { width: 0 }
                Rectangle {
                    width: 36; height: 36; radius: 10
                    color: Theme.accentSoft
                    SymbolIcon { anchors.centerIn: parent; width: 14; height: 14; symbol: "plus"; color: Theme.accentInk }
                }
                Text { text: "Новая папка"; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.accentInk }
                Item { Layout.fillWidth: true }
            }
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Разговоры из удалённой папки не пропадают — они попадают в «Без папки»."
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
    }
}
