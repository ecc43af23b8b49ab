// The conversations page of the main window: the list column (header, active filter, the list
// grouped by day or an empty state), the divider, the detail pane, and the page's popovers,
// sheets and toast. Everything it decides comes from ConversationsWorkspaceModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations
import Vesko.ConversationDetail as Detail
import Vesko.ConversationEditing as Editing
import Vesko.ConversationPeople as People

Rectangle {
    id: page
    objectName: "ConversationsPage"
    required property ConversationsWorkspaceModel workspace
    readonly property ConversationsEngine engine: workspace.engine
    /// The signed-in user's dictionary manager, handed to the detail's dialogue.
    property QtObject dictionary: null
    /// How far down from the top a notice of the window reaches over the detail; 0: none.
    property real noticeClearance: 0

    color: Theme.workspaceBackground
    onWidthChanged: workspace.pageWidth = width
    Component.onCompleted: {
        workspace.pageWidth = width
        workspace.setPageShown(true)
    }
    Component.onDestruction: workspace.setPageShown(false)

    // --- list column ------------------------------------------------------------------------------
    ColumnLayout {
        id: listColumn
        x: 0
        width: page.workspace.listWidth
        height: parent.height
        spacing: 0

        RowLayout {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            spacing: 6
            Text {
                visible: !page.workspace.searching
                text: "Разговоры"
                font: Theme.titleFont
                color: Theme.primaryInk
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { visible: !page.workspace.searching; Layout.fillWidth: true }
            ToolbarIconButton {
                id: recordButton
                objectName: "conversations-record-button"
                visible: !page.workspace.searching || page.workspace.isRecording
                symbol: page.workspace.recordButtonSymbol
                symbolSize: 15
                accent: true
                enabled: page.workspace.recordButtonEnabled
                Accessible.name: page.workspace.recordButtonLabel
                HoverTip { text: page.workspace.recordButtonLabel }
                onClicked: page.workspace.pressRecordButton()
            }
            ToolbarIconButton {
                id: filterButton
                objectName: "conversations-filter-button"
                visible: !page.workspace.searching
                symbol: "line.3.horizontal.decrease"
                accent: page.workspace.filterActive
                Accessible.name: "Люди и папки"
                HoverTip { text: "Люди и папки" }
                onClicked: page.workspace.toggleFilterShown()
            }
            Rectangle {
                id: search
                Layout.preferredWidth: page.workspace.searching ? -1 : 36
                Layout.fillWidth: page.workspace.searching
                Layout.preferredHeight: 36
                radius: height / 2
                color: page.workspace.searching ? Theme.controlFill : "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: page.workspace.searching ? 14 : 0
                    anchors.rightMargin: page.workspace.searching ? 4 : 0
                    spacing: 6
                    InputField {
                        id: searchField
                        objectName: "conversations-search-field"
                        visible: page.workspace.searching
                        Layout.fillWidth: true
                        placeholderText: "Слова, имя или название"
                        text: page.workspace.searchQuery
                        onTextEdited: page.workspace.searchQuery = text
                        font.pixelSize: 13
                        color: Theme.primaryInk
                        boxed: false
                        Accessible.name: "Поиск по разговорам"
                        onActiveFocusChanged: page.workspace.searchFocusChanged(activeFocus)
                        Keys.onEscapePressed: page.workspace.closeSearch()
                    }
                    SymbolButton {
                        visible: page.workspace.searching && page.workspace.searchQuery !== ""
                        symbol: "xmark.circle.fill"
                        color: Theme.secondaryInk
                        Accessible.name: "Очистить поиск"
                        onClicked: page.workspace.clearSearch()
                    }
                    SymbolButton {
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 36
                        symbol: "magnifyingglass"
                        symbolSize: 17
                        color: Theme.primaryInk
                        Accessible.name: "Поиск по разговорам"
                        HoverTip { text: "Поиск по разговорам · Ctrl+F" }
                        focusRadius: 14
                        focusOutset: 0
                        onClicked: page.workspace.pressMagnifier()
                    }
                }

            }
            Connections {
                target: page.workspace
                function onSearchFocusRequested() { searchField.forceActiveFocus() }
            }
        }

        // The active filter, with the way back to every conversation.
        Item {
            visible: page.workspace.filterTitle !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 6
            Layout.preferredHeight: 28
            AbstractButton {
                id: chip
                objectName: "conversations-filter-chip"
                height: 28
                width: chipRow.implicitWidth + 22
                HoverTip { text: "Показать все разговоры" }
                Accessible.name: page.workspace.filterTitle
                onClicked: page.workspace.showAllConversations()
                background: Rectangle { radius: height / 2; color: Theme.accentSoft }
                contentItem: Row {
                    id: chipRow
                    spacing: 6
                    leftPadding: 11
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.workspace.filterTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.accentInk
                    }
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 9; height: 9; symbol: "xmark"; color: Theme.accentInk }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "conversations-list"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                visible: page.workspace.listContent === "list"
                clip: true
                spacing: 2
                bottomMargin: 16
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                model: page.workspace.rows
                ScrollBar.vertical: ScrollBar {}
                section.property: "section"
                section.delegate: Text {
                    required property string section
                    width: ListView.view.width
                    text: section
                    textFormat: Text.PlainText
                    topPadding: 12
                    bottomPadding: 4
                    leftPadding: 10
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.secondaryInk
                }
                delegate: ConversationRow {
                    id: rowItem
                    width: ListView.view.width
                    onClicked: page.workspace.selectRecord(recordID)
                    // The row's menu, at the point of a secondary click; only finished
                    // conversations have one, and one row's at a time.
                    Editing.SecondaryMenu {
                        id: secondaryMenu
                        anchors.fill: parent
                        enabled: rowItem.hasMenu
                        popup.objectName: "conversations-row-menu"
                        Binding {
                            target: secondaryMenu
                            property: "isPresented"
                            value: page.workspace.menuID !== "" && page.workspace.menuID === rowItem.recordID
                        }
                        onIsPresentedChanged: {
                            if (isPresented && page.workspace.menuID !== rowItem.recordID) {
                                if (!page.workspace.openMenu(rowItem.recordID))
                                    isPresented = false
                            } else if (!isPresented && page.workspace.menuID === rowItem.recordID) {
                                page.workspace.closeMenu()
                            }
                        }
                        Loader {
                            width: parent.width
                            active: secondaryMenu.isPresented
                            sourceComponent: rowMenuContent
                        }
                    }
                }
            }

            // "Пока нет разговоров" and the other empty states, a little above the middle.
            Column {
                visible: page.workspace.listContent !== "list"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -40
                width: parent.width - 64
                spacing: 6
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.workspace.emptyTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.primaryInk
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.workspace.emptyLine
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
            }
        }
    }

    // --- divider ------------------------------------------------------------------------------------
    Item {
        id: divider
        objectName: "conversations-divider"
        x: listColumn.width
        width: 8
        height: parent.height
        Accessible.role: Accessible.Slider
        Accessible.name: "Ширина списка разговоров"
        Accessible.description: page.workspace.listWidthValue
        Accessible.onIncreaseAction: page.workspace.incrementListWidth()
        Accessible.onDecreaseAction: page.workspace.decrementListWidth()
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 1
            height: parent.height
            color: dividerArea.containsMouse || dividerArea.pressed
                   ? Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.45)
                   : Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.12)
        }
        MouseArea {
            id: dividerArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SizeHorCursor
            property real startX: 0
            onPressed: (mouse) => { startX = mapToItem(page, mouse.x, 0).x }
            onPositionChanged: (mouse) => {
                if (pressed)
                    page.workspace.dragDivider(mapToItem(page, mouse.x, 0).x - startX)
            }
            onReleased: page.workspace.endDividerDrag()
            onCanceled: page.workspace.endDividerDrag()
        }
    }

    // --- detail pane --------------------------------------------------------------------------------
    Rectangle {
        id: detail
        x: listColumn.width + 8
        width: Math.max(0, page.width - listColumn.width - 8)
        height: parent.height
        color: Theme.cardBackground
        Loader {
            anchors.fill: parent
            sourceComponent: {
                switch (page.workspace.detailContent) {
                case "person": return personPage
                case "unnamed": return unnamedPage
                case "emptyFolder": return emptyFolder
                case "onboarding": return onboarding
                default: return conversationDetail
                }
            }
        }
    }
    Component {
        id: conversationDetail
        Detail.ConversationDetailPage {
            engine: page.engine
            dictionary: page.dictionary
            noticeClearance: page.noticeClearance
            recordID: page.workspace.selectedRecordID
            query: page.workspace.trimmedQuery
            onStartRecording: page.workspace.startRecording()
            onShareText: (text) => page.workspace.shareText(text)
        }
    }
    Component {
        id: personPage
        People.ConversationPersonPage {
            engine: page.engine
            personID: page.workspace.detailPersonID
            // No moment reaches the workspace as a negative one.
            onOpen: (recordID, moment) => page.workspace.openFromPerson(recordID, moment === undefined ? -1 : moment)
            onRemoved: page.workspace.personRemoved()
        }
    }
    Component {
        id: unnamedPage
        People.ConversationUnnamedVoicesPage {
            engine: page.engine
            onName: (recordID) => page.workspace.nameVoices(recordID)
        }
    }
    Component {
        id: emptyFolder
        Flickable {
            contentHeight: folderState.implicitHeight + 72
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: folderState
                objectName: "conversations-empty-folder"
                y: 36
                x: 36
                width: parent.width - 72
                spacing: 14
                Item {
                    width: parent.width
                    height: 190
                    ConversationArtwork { anchors.centerIn: parent; name: "ConversationFolderArtwork"; artworkWidth: 220; artworkHeight: 190 }
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.workspace.emptyFolderTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    font.family: Theme.roundedFamily
                    color: Theme.primaryInk
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Собери звонки и встречи, к которым хочется возвращаться."
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
                ActionButton {
                    visible: page.workspace.emptyFolderCanAdd
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Добавить разговор"
                    primary: true
                    onClicked: page.workspace.addingToFolder = true
                }
                ActionButton {
                    visible: page.workspace.emptyFolderHasID
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Записать в эту папку"
                    enabled: page.workspace.recordIntoFolderEnabled
                    onClicked: page.workspace.recordIntoFolder()
                }
                ActionButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Все разговоры"
                    onClicked: page.workspace.showAllConversations()
                }
            }
        }
    }
    Component {
        id: onboarding
        ConversationsOnboardingCard {
            workspace: page.workspace
        }
    }

    // --- popovers -----------------------------------------------------------------------------------
    Popup {
        id: addPopover
        objectName: "conversations-add-popover"
        focus: true
        parent: recordButton
        y: recordButton.height + 6
        x: Math.min(0, page.width - width - recordButton.mapToItem(page, 0, 0).x - 8)
        // 250 for the rows, inside the padding.
        width: 250 + 2 * padding
        padding: 8
        visible: page.workspace.addShown
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: page.workspace.addShown = false
        background: Rectangle { color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder; border.width: 0.6 }
        contentItem: Column {
            spacing: 2
            PopoverRow {
                id: recordRow
                objectName: "conversations-add-record"
                width: parent.width
                text: "Записать разговор"
                Accessible.description: "Ctrl+Alt+R"
                contentItem: RowLayout {
                    MenuLabel { title: "Записать разговор"; symbol: "mic"; hovered: recordRow.menuRowHovered }
                    Item { Layout.fillWidth: true }
                    Text { objectName: "conversations-add-shortcut"; text: "Ctrl+Alt+R"; font.pixelSize: 12; color: Theme.secondaryInk }
                }
                onClicked: page.workspace.toggleRecording()
            }
            PopoverRow {
                id: fileRow
                width: parent.width
                text: "Открыть аудиофайл…"
                contentItem: MenuLabel { title: "Открыть аудиофайл…"; symbol: "waveform"; hovered: fileRow.menuRowHovered }
                onClicked: page.workspace.openAudioFile()
            }
        }
    }

    Popup {
        id: filterPopover
        objectName: "conversations-filter-popover"
        focus: true
        parent: filterButton
        y: filterButton.height + 6
        x: -120
        width: 290
        padding: 8
        visible: page.workspace.filterShown
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: page.workspace.filterShown = false
        background: Rectangle { color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder; border.width: 0.6 }
        contentItem: Column {
            spacing: 2
            Rectangle {
                width: parent.width
                height: 32
                radius: 9
                color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.7)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8
                    SymbolIcon { width: 12; height: 12; symbol: "magnifyingglass"; color: Theme.secondaryInk }
                    InputField {
                        Layout.fillWidth: true
                        placeholderText: "Найти человека или папку"
                        text: page.workspace.filterQuery
                        onTextEdited: page.workspace.filterQuery = text
                        font.pixelSize: 14
                        color: Theme.primaryInk
                        boxed: false
                    }
                }
            }
            Item { width: 1; height: 6 }
            ListView {
                width: parent.width
                height: Math.min(contentHeight, page.height - 200)
                clip: true
                interactive: contentHeight > height
                model: page.workspace.filterEntries
                delegate: Loader {
                    id: entry
                    required property int index
                    required property string kind
                    required property string title
                    required property string symbol
                    required property int count
                    required property bool highlighted
                    required property int paletteIndex
                    readonly property color tint: kind === "person" ? ConversationPalette.speakerColor(paletteIndex) : ConversationPalette.folderColor(paletteIndex)
                    required property string initials
                    width: ListView.view.width
                    sourceComponent: kind === "header" ? sectionHeader
                                   : kind === "divider" ? dividerLine
                                   : kind === "nothing" ? nothingText : choiceRow
                    Component {
                        id: sectionHeader
                        Text {
                            text: entry.title
                            textFormat: Text.PlainText
                            leftPadding: 12; topPadding: 10; bottomPadding: 2
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.secondaryInk
                        }
                    }
                    Component {
                        id: dividerLine
                        Item { height: 9; Rectangle { x: 10; y: 4; width: parent.width - 20; height: 1; color: Theme.cardBorder } }
                    }
                    Component {
                        id: nothingText
                        Text {
                            text: entry.title
                            leftPadding: 12; bottomPadding: 4
                            font.pixelSize: 13
                            color: Theme.secondaryInk
                        }
                    }
                    Component {
                        id: choiceRow
                        PopoverRow {
                            id: choice
                            // Drawn by the row's own content; the text names it for screen readers.
                            text: entry.title
                            highlighted: entry.highlighted
                            onClicked: page.workspace.chooseFilterEntry(entry.index)
                            contentItem: RowLayout {
                                spacing: 10
                                Rectangle {
                                    visible: entry.kind === "person"
                                    width: 22; height: 22; radius: 11
                                    color: entry.tint
                                    Text { anchors.centerIn: parent; text: entry.initials; textFormat: Text.PlainText; font.pixelSize: 10; font.bold: true; color: "white" }
                                }
                                MenuIcon {
                                    visible: entry.kind !== "person" && entry.symbol !== "" && entry.kind !== "toggle" && entry.kind !== "manage"
                                    symbol: entry.symbol
                                    size: 18
                                    color: entry.kind === "folder" && entry.tint.a > 0 ? entry.tint : Theme.secondaryInk
                                }
                                MenuLabel {
                                    visible: entry.kind === "manage"
                                    title: entry.title
                                    symbol: entry.symbol
                                    hovered: choice.menuRowHovered
                                }
                                Text {
                                    visible: entry.kind !== "manage"
                                    Layout.fillWidth: true
                                    text: entry.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: entry.kind === "toggle" ? Font.DemiBold : Font.Normal
                                    color: entry.kind === "toggle" ? Theme.accentInk : Theme.primaryInk
                                }
                                Item { visible: entry.kind === "manage"; Layout.fillWidth: true }
                                Text { visible: entry.count >= 0; text: entry.count; font.pixelSize: 13; color: Theme.secondaryInk }
                                SymbolIcon { visible: entry.kind === "toggle"; width: 11; height: 11; symbol: entry.symbol; color: Theme.secondaryInk }
                                SymbolIcon { visible: entry.highlighted; width: 12; height: 12; symbol: "checkmark"; color: Theme.accentInk }
                            }
                        }
                    }
                }
            }
        }
    }

    // What a row's menu holds: the actions, or the folders to move the conversation to.
    Component {
        id: rowMenuContent
        Column {
            spacing: 4
            Repeater {
                model: page.workspace.menuEntries
                delegate: Loader {
                    id: menuEntry
                    required property int index
                    required property string kind
                    required property string title
                    required property string symbol
                    required property bool highlighted
                    required property bool enabled
                    required property int paletteIndex
                    readonly property color tint: ConversationPalette.folderColor(paletteIndex)
                    width: 220
                    sourceComponent: kind === "divider" ? menuDivider : menuRow
                    Component {
                        id: menuDivider
                        Item { height: 9; Rectangle { x: 10; y: 4; width: parent.width - 20; height: 1; color: Theme.cardBorder } }
                    }
                    Component {
                        id: menuRow
                        PopoverRow {
                            id: item
                            text: menuEntry.title
                            destructive: menuEntry.kind === "delete"
                            highlighted: menuEntry.highlighted
                            enabled: menuEntry.enabled
                            opacity: enabled ? 1 : 0.45
                            onClicked: page.workspace.chooseMenuEntry(menuEntry.index)
                            contentItem: RowLayout {
                                spacing: 10
                                MenuLabel {
                                    visible: menuEntry.kind !== "folder"
                                    title: menuEntry.title
                                    symbol: menuEntry.symbol
                                    hovered: item.menuRowHovered
                                    color: item.ink
                                }
                                FolderIcon {
                                    visible: menuEntry.kind === "folder"
                                    size: 13
                                    symbol: menuEntry.symbol
                                    tint: menuEntry.tint
                                }
                                Text {
                                    visible: menuEntry.kind === "folder"
                                    Layout.fillWidth: true
                                    text: menuEntry.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    color: Theme.primaryInk
                                }
                                SymbolIcon { visible: menuEntry.kind === "folder" && menuEntry.highlighted; width: 12; height: 12; symbol: "checkmark"; color: Theme.primaryInk }
                            }
                        }
                    }
                }
            }
        }
    }

    // --- sheets ---------------------------------------------------------------------------------------
    ConversationRenameSheet {
        id: renameSheet
        objectName: "conversations-rename-sheet"
        visible: page.workspace.renaming
        initialText: page.workspace.renameText
        savable: function(text) { return page.workspace.canSaveRename(text) }
        onSave: (text) => page.workspace.saveRename(text)
        onCancelled: page.workspace.cancelRename()
    }

    ConversationNotice {
        id: notice
        objectName: "conversations-notice"
        visible: page.workspace.noticeShown
        title: page.workspace.noticeTitle
        message: page.workspace.noticeMessage
        offersRetry: page.workspace.noticeRetry
        onDismissed: page.workspace.dismissNotice()
        onRetry: page.workspace.retryNotice()
    }

    ConversationImportSheet {
        id: importSheet
        objectName: "conversations-import-sheet"
        workspace: page.workspace
        visible: page.workspace.importing
        onClosed: page.workspace.importing = false
    }

    ConversationFoldersSheet {
        objectName: "conversations-folders-sheet"
        workspace: page.workspace
        visible: page.workspace.foldersShown
        onClosed: page.workspace.foldersShown = false
    }

    // A fresh sheet for each opening, so it starts over the folder shown now.
    Loader {
        active: page.workspace.addingToFolder
        sourceComponent: People.ConversationAttachSheet {
            objectName: "conversations-attach-sheet"
            engine: page.engine
            folderID: page.workspace.filterFolderID
            visible: true
            onDone: page.workspace.addingToFolder = false
        }
    }

    // --- toast ----------------------------------------------------------------------------------------
    WorkspaceUndoToast {
        objectName: "conversations-undo-toast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        visible: page.workspace.toastShown
        message: "Перенесено в корзину"
        symbol: "trash"
        hasUndo: true
        onUndo: page.workspace.undoTrash()
        // Shown away from the focus: a screen reader hears it, with its key.
        onVisibleChanged: if (visible) ScreenReaderNotice.say(message + ". Отменить: Ctrl+Z")
    }
}
