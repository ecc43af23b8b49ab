// The notes workspace: the list of notes by day (its width dragged at the divider), the
// detail of the selected note, and the notices at the bottom. The model decides everything.
//
//   NotesWorkspaceView { workspace: app.notesWorkspace; anchors.fill: parent }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Notes

Rectangle {
    id: root
    required property NotesWorkspaceModel workspace
    // The list column's title row; the main window gives its collection header (title, action
    // and search) in place of the plain title.
    property Component header: null
    // The prompt cards between the title row and the list; the main window gives its strip.
    property Component prompts: null
    property real dragWidth: -1
    property real dragStart: -1
    // The stored width is passed in, so that a step stored outside a drag shows at once.
    readonly property real listWidth: dragWidth >= 0 ? dragWidth : workspace.shownListWidth(workspace.savedListWidth, width)
    color: Theme.workspaceBackground

    property string revealedNoteID
    // Brings the selected row into view with the least movement: 0.15 s, at once under
    // reduced motion or when `animated` is false.
    function reveal(animated) {
        const row = workspace.selectedRow
        revealedNoteID = workspace.selectedNoteID
        if (row < 0)
            return
        const before = list.contentY
        scroll.stop()
        list.positionViewAtIndex(row, ListView.Contain)
        const after = list.contentY
        if (!animated || Theme.reduceMotion || Math.abs(after - before) < 0.5)
            return
        list.contentY = before
        scroll.to = after
        scroll.restart()
    }

    Component.onCompleted: {
        workspace.appear()
        list.forceActiveFocus()
        // A selection further down the list is shown in the middle, without motion.
        Qt.callLater(() => {
            revealedNoteID = workspace.selectedNoteID
            if (workspace.selectedRow > 0)
                list.positionViewAtIndex(workspace.selectedRow, ListView.Center)
        })
    }
    Component.onDestruction: workspace.disappear()
    Connections {
        target: root.workspace
        enabled: root.enabled // a page that is leaving takes no focus
        function onFocusListRequested() { list.forceActiveFocus() }
        function onSelectionChanged() {
            if (root.workspace.selectedNoteID !== root.revealedNoteID)
                root.reveal(true)
        }
    }
    NumberAnimation { id: scroll; target: list; property: "contentY"; duration: 150; easing.type: Easing.OutCubic }

    Column {
        id: column
        width: root.listWidth
        height: parent.height
        Loader {
            id: header
            width: parent.width
            active: root.header !== null
            sourceComponent: root.header
        }
        Item {
            id: title
            visible: root.header === null
            width: parent.width
            height: visible ? 56 : 0
            Text {
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: "Заметки"
                font: Theme.titleFont
                color: Theme.primaryInk
            }
        }
        Loader {
            id: prompts
            width: parent.width
            active: root.prompts !== null
            sourceComponent: root.prompts
        }
        ListView {
            id: list
            width: parent.width
            height: parent.height - title.height - header.height - prompts.height
            clip: true
            spacing: 4
            leftMargin: 12; rightMargin: 12; bottomMargin: 16
            model: root.workspace.notes
            currentIndex: root.workspace.selectedRow
            keyNavigationEnabled: false
            // Rows scrolled past wait in a pool for the next ones instead of being made anew:
            // scrolling leaves far less garbage.
            reuseItems: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Заметки"
            ScrollBar.vertical: ScrollBar {}
            // A screen reader reads the rows in their order among the list's children, which is
            // the order they were made in: a note that comes in on top (a new dictation, one from
            // another device) would be read last, after the days below it. The rows are put back
            // in their places, top to bottom, whenever one is made or moves.
            function orderRowsForReaders() { ReadingOrder.arrange(contentItem) }
            Keys.onUpPressed: root.workspace.moveSelection(-1)
            Keys.onDownPressed: root.workspace.moveSelection(1)
            Keys.onDeletePressed: root.workspace.deleteSelectedNote()
            Keys.onSpacePressed: (event) => event.accepted = root.workspace.togglePlayback()
            Shortcut { sequences: [StandardKey.Copy]; enabled: list.activeFocus; onActivated: root.workspace.copySelectedNote() }
            // A note leaves and comes back with a fade while the others slide (0.2 s); under
            // reduced motion the list changes at once.
            add: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
            }
            remove: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "opacity"; to: 0; duration: 200; easing.type: Easing.OutCubic }
            }
            displaced: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "y"; duration: 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; to: 1; duration: 200 }
            }
            // Heights are bindings, not a positioner's layout: a day header that comes or goes
            // changes the entry at once, before the list places its rows and aims their slides.
            // The entry is a focus scope around its row: the list's focus lands on the note's row,
            // which a screen reader then announces.
            delegate: FocusScope {
                id: entry
                required property string noteID
                required property string preview
                required property string timeText
                required property string dayLabel
                required property bool showsDayHeader
                required property var source
                required property bool deviceOnly
                required property bool selected
                required property var insertion
                width: ListView.view.width - 24
                height: noteRow.y + noteRow.height + 1
                // A row made, reused or moved takes its place among the rows for screen readers.
                onYChanged: Qt.callLater(list.orderRowsForReaders)
                Component.onCompleted: Qt.callLater(list.orderRowsForReaders)
                ListView.onPooled: noteRow.settling = true
                // Shift+F10 and the Menu key on the note open its menu, as a secondary click does.
                function openContextMenu() { menu.noteID = entry.noteID; menu.openAt(noteRow) }
                ListView.onReused: Qt.callLater(() => noteRow.settling = false)
                Text {
                    id: dayHeader
                    visible: entry.showsDayHeader
                    leftPadding: 12; rightPadding: 12; topPadding: 17; bottomPadding: 5
                    text: entry.dayLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 12; font.weight: Font.Medium
                    color: Theme.secondaryInk
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                NoteRow {
                    id: noteRow
                    focus: true
                    // The selected note shows the ring while the keyboard, not a click, moved last.
                    focusShown: list.activeFocus && FocusCue.fromKeyboard && entry.selected
                    y: entry.showsDayHeader ? dayHeader.implicitHeight : 0
                    width: parent.width
                    noteID: entry.noteID; preview: entry.preview; timeText: entry.timeText
                    source: entry.source; deviceOnly: entry.deviceOnly; selected: entry.selected
                    insertion: entry.insertion
                    onClicked: { root.workspace.selectNote(entry.noteID); list.forceActiveFocus() }
                    onSecondaryClicked: (at) => { menu.noteID = entry.noteID; menu.popup() }
                }
                Rectangle { x: 12; y: noteRow.y + noteRow.height; width: parent.width - 24; height: 1; color: Theme.cardBorder; opacity: 0.5 }
            }
            footer: Column {
                width: ListView.view.width - 24
                spacing: 8
                topPadding: 8
                Spinner { running: root.workspace.searchLoading; anchors.horizontalCenter: parent.horizontalCenter }
                Text { visible: root.workspace.searchError !== ""; text: root.workspace.searchError; font.pixelSize: 11; color: Theme.secondaryInk }
                ActionButton { visible: root.workspace.searchError !== ""; text: "Повторить"; onClicked: root.workspace.retrySearch() }
                ActionButton { visible: root.workspace.showsEarlierNotes; enabled: !root.workspace.loadingEarlierNotes
                               text: "Более ранние заметки"; onClicked: root.workspace.loadEarlierNotes() }
                ActionButton { visible: root.workspace.showsMoreResults; text: "Ещё результаты"; onClicked: root.workspace.loadMoreResults() }
            }
        }
    }
    PopoverMenu {
        id: menu
        property string noteID
        accessibleTitle: "Действия с заметкой"
        PopoverMenuItem { text: "Копировать"; symbol: "doc.on.doc"; onTriggered: root.workspace.copyNote(menu.noteID) }
        PopoverMenuItem { text: "Поделиться"; symbol: "square.and.arrow.up"; onTriggered: root.workspace.shareNote(menu.noteID) }
        MenuDivider {}
        PopoverMenuItem { text: "Удалить"; symbol: "trash"; destructive: true; onTriggered: root.workspace.deleteNote(menu.noteID) }
    }

    Item {
        id: divider
        x: root.listWidth
        width: 8
        height: parent.height
        Accessible.role: Accessible.Slider
        Accessible.name: "Ширина списка заметок"
        Accessible.description: Math.round(root.listWidth) + " пунктов"
        Accessible.onIncreaseAction: root.workspace.stepListWidth(true, root.width)
        Accessible.onDecreaseAction: root.workspace.stepListWidth(false, root.width)
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 1; height: parent.height
            color: dividerArea.containsMouse ? Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.45)
                                             : Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.12)
        }
        MouseArea {
            id: dividerArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SplitHCursor
            property real pressX
            onPressed: (mouse) => { pressX = mapToItem(root, mouse.x, 0).x; root.dragStart = root.listWidth }
            onPositionChanged: (mouse) => {
                if (pressed)
                    root.dragWidth = root.workspace.dragListWidth(root.dragStart, mapToItem(root, mouse.x, 0).x - pressX, root.width)
            }
            onReleased: {
                if (root.dragWidth >= 0)
                    root.workspace.savedListWidth = root.listWidth
                root.dragWidth = -1
                root.dragStart = -1
            }
        }
    }

    Item {
        id: detailPane
        x: root.listWidth + 8
        width: Math.max(0, root.width - root.listWidth - 8)
        height: parent.height
        Loader {
            anchors.fill: parent
            active: !root.workspace.showsEmptyState && root.workspace.selectedNoteID !== ""
            sourceComponent: NoteDetail { workspace: root.workspace }
        }
        Column {
            visible: root.workspace.showsEmptyState
            anchors.centerIn: parent
            spacing: 10
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 36; symbol: root.workspace.emptySymbol; color: Theme.secondaryInk }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: root.workspace.emptyTitle; font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.primaryInk }
            Text { anchors.horizontalCenter: parent.horizontalCenter; width: Math.min(360, detailPane.width - 40); wrapMode: Text.Wrap
                   horizontalAlignment: Text.AlignHCenter; text: root.workspace.emptyDescription; font.pixelSize: 13; color: Theme.secondaryInk }
        }
    }

    // The notice rises from the bottom edge and fades in, and leaves the same way (0.2 s);
    // under reduced motion it only fades. The last notice stays drawn while it leaves.
    WorkspaceUndoToast {
        id: toast
        objectName: "mac-undo-toast"
        readonly property bool wanted: root.workspace.noticeMessage !== ""
        property real drop: wanted || Theme.reduceMotion ? 0 : 84 + height
        function sync() {
            if (!wanted)
                return
            message = root.workspace.noticeMessage
            symbol = root.workspace.noticeSymbol
            hasUndo = root.workspace.noticeHasUndo
        }
        Component.onCompleted: sync()
        Connections { target: root.workspace; function onNoticeChanged() { toast.sync() } }
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - 84 - height + drop
        opacity: wanted ? 1 : 0
        visible: opacity > 0
        // Gone: nothing of it is left to read or to answer Ctrl+Z.
        onVisibleChanged: if (!visible && !wanted) { message = ""; hasUndo = false }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on drop { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        onUndo: root.workspace.undoPendingDeletion(root.workspace.pendingToken)
    }
}
