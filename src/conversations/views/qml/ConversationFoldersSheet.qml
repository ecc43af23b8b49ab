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
    focus: true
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
                required property int paletteIndex
                readonly property color tint: ConversationPalette.folderColor(paletteIndex)
                required property int colorIndex
                width: ListView.view.width
                height: 52
                radius: 12
                color: rowHover.hovered || nameField.activeFocus || noteField.activeFocus
                       ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6) : "transparent"
                HoverHandler { id: rowHover }
                function commit() {
                    const shown = sheet.workspace.commitFolder(value, nameField.text, noteField.text)
                    if (shown !== nameField.text)
                        nameField.text = shown
                }
                // Leaving the list (the sheet closes, the folder goes) commits what was typed.
                Component.onDestruction: commit()
                // Moving between the two fields is no leaving: commit once neither has the focus.
                function focusMoved() {
                    Qt.callLater(() => {
                        if (!nameField.activeFocus && !noteField.activeFocus)
                            folderRow.commit()
                    })
                }
                function takeFocusIfNew() {
                    if (sheet.focusID === value)
                        Qt.callLater(() => nameField.forceActiveFocus())
                }
                Component.onCompleted: takeFocusIfNew()
                Connections {
                    target: sheet
                    function onFocusIDChanged() { folderRow.takeFocusIfNew() }
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 12
                    AbstractButton {
                        id: tileButton
                        objectName: "folder-tile-button"
                        implicitWidth: 36
                        implicitHeight: 36
                        Accessible.name: "Значок и цвет"
                        HoverTip { text: "Значок и цвет"; shown: parent.hovered && !look.visible }
                        onClicked: look.open()
                        background: null
                        contentItem: FolderTile { size: 36; symbol: folderRow.symbol; tint: folderRow.tint }

                        Connections {
                            target: sheet
                            function onClosed() { look.close() }
                        }
                        // The folder's colour and symbol, applied at once; it stays open.
                        Popup {
                            id: look
                            objectName: "folder-look-popover"
                            focus: true
                            y: -implicitHeight - 6
                            x: (tileButton.width - width) / 2
                            margins: 8 // inside the window
                            // Above the sheet it was opened from; wide enough for the seven swatches.
                            z: 1
                            width: 268
                            padding: 12
                            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                            background: Rectangle { color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder; border.width: 0.6 }
                            contentItem: Column {
                                spacing: 12
                                Row {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    spacing: 8
                                    Repeater {
                                        model: sheet.workspace.folderSwatches
                                        delegate: AbstractButton {
                                            id: swatch
                                            required property int index
                                            required property int modelData
                                            width: 28; height: 28
                                            Accessible.name: "Цвет " + (index + 1)
                                            onClicked: sheet.workspace.saveFolderLook(folderRow.value, "", index)
                                            background: null
                                            contentItem: Item {
                                                Rectangle {
                                                    anchors.centerIn: parent
                                                    width: 30; height: 30; radius: 15
                                                    color: "transparent"
                                                    border.width: 2
                                                    border.color: folderRow.colorIndex === swatch.index
                                                                  ? Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.55) : "transparent"
                                                }
                                                Rectangle { anchors.centerIn: parent; width: 24; height: 24; radius: 12; color: ConversationPalette.folderColor(swatch.modelData) }
                                            }
                                        }
                                    }
                                }
                                Rectangle { width: parent.width; height: 1; color: Theme.cardBorder }
                                Grid {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    columns: 6
                                    columnSpacing: 4
                                    rowSpacing: 4
                                    Repeater {
                                        model: sheet.workspace.folderSymbols
                                        delegate: AbstractButton {
                                            id: symbolChoice
                                            required property string modelData
                                            readonly property bool chosen: folderRow.symbol === modelData
                                            readonly property color ink: folderRow.tint.a > 0 ? folderRow.tint : Theme.primaryInk
                                            width: 34; height: 32
                                            Accessible.name: modelData
                                            onClicked: sheet.workspace.saveFolderLook(folderRow.value, modelData, -1)
                                            background: Rectangle {
                                                radius: 8
                                                color: symbolChoice.chosen
                                                       ? Qt.rgba(folderRow.tint.a > 0 ? folderRow.tint.r : Theme.secondaryInk.r,
                                                                 folderRow.tint.a > 0 ? folderRow.tint.g : Theme.secondaryInk.g,
                                                                 folderRow.tint.a > 0 ? folderRow.tint.b : Theme.secondaryInk.b, 0.18)
                                                       : "transparent"
                                            }
                                            contentItem: Item {
                                                SymbolIcon {
                                                    anchors.centerIn: parent
                                                    width: 14; height: 14
                                                    symbol: symbolChoice.modelData
                                                    color: symbolChoice.chosen ? symbolChoice.ink : Theme.secondaryInk
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        InputField {
                            id: nameField
                            Layout.fillWidth: true
                            text: folderRow.title
                            placeholderText: "Название"
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.primaryInk
                            padding: 0
                            boxed: false
                            onAccepted: folderRow.commit()
                            onActiveFocusChanged: if (!activeFocus) folderRow.focusMoved()
                        }
                        InputField {
                            id: noteField
                            Layout.fillWidth: true
                            text: folderRow.note
                            placeholderText: "Добавить описание"
                            font.pixelSize: 13
                            color: Theme.secondaryInk
                            padding: 0
                            boxed: false
                            onAccepted: folderRow.commit()
                            onActiveFocusChanged: if (!activeFocus) folderRow.focusMoved()
                        }
                    }
                    Text { text: folderRow.count; font.pixelSize: 13; color: Theme.secondaryInk }
                    SymbolButton {
                        symbol: "trash"
                        color: ConversationPalette.coralInk
                        opacity: rowHover.hovered ? 1 : 0
                        enabled: rowHover.hovered
                        Accessible.name: "Удалить папку"
                        HoverTip { text: "Удалить папку" }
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
