// The "Словарь" page: the word column (header, count, cards, sync state) beside the detail pane
// (the word editor, or the welcome panel), and the notice at the bottom. The page model holds
// every rule; this file draws it and forwards keys and clicks.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App
import Vesko.Dictionary

Rectangle {
    id: page
    objectName: "DictionaryWorkspace"
    readonly property string workspaceTitle: "Словарь"
    required property CollectionSearchModel search
    required property DictionaryWorkspaceModel model
    color: Theme.workspaceBackground

    Component.onCompleted: model.pageShown()
    Component.onDestruction: model.pageHidden()

    Shortcut {
        sequence: StandardKey.New
        context: Qt.WindowShortcut
        onActivated: page.model.openNewWord()
    }
    Connections {
        target: page.model
        enabled: page.enabled // a page that is leaving takes no focus
        function onFocusedFieldChanged() { if (page.model.focusedField === "list") list.forceActiveFocus() }
        function onHighlightChanged() {
            if (page.model.highlightedRow >= 0)
                list.positionViewAtIndex(page.model.highlightedRow, ListView.Contain)
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 0
            CollectionHeader {
                Layout.fillWidth: true
                search: page.search
                title: page.workspaceTitle
                actionTitle: "Добавить слово"
                actionSymbol: "plus"
                onAction: page.model.openNewWord()
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 12
                Layout.bottomMargin: 16
                spacing: 12
                Text {
                    objectName: "wordCount"
                    text: "Слов в словаре: " + page.model.count
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
                ListView {
                    id: list
                    objectName: "wordList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    focus: true
                    activeFocusOnTab: true
                    // The list keeps the focus itself (Delete takes the open word out): it is
                    // named, and ringed while the keyboard brought the focus.
                    readonly property bool focusShown: activeFocus && FocusCue.fromKeyboard
                    Accessible.role: Accessible.List
                    Accessible.name: "Слова в словаре"
                    boundsBehavior: Flickable.StopAtBounds
                    model: page.model
                    ScrollBar.vertical: ScrollBar {}
                    Keys.onDeletePressed: page.model.deleteOpenEntry()
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Backspace) { page.model.deleteOpenEntry(); event.accepted = true }
                    }
                    onActiveFocusChanged: if (activeFocus && page.model) page.model.focusedField = "list"
                    FocusRing { parent: list; control: list; shapeRadius: 12; outset: 0; z: 10 }
                    delegate: WordCard {
                        required property int index
                        width: ListView.view.width
                        onClicked: page.model.openEntry(index)
                    }
                    footer: Text {
                        width: ListView.view.width
                        visible: page.model.count === 0
                        height: visible ? implicitHeight : 0
                        topPadding: 24
                        bottomPadding: 24
                        horizontalAlignment: Text.AlignHCenter
                        text: page.model.emptyText
                        font.pixelSize: 13
                        color: Theme.secondaryInk
                    }
                }
                Row {
                    visible: page.model.pendingSync
                    spacing: 6
                    SymbolIcon { symbol: "arrow.triangle.2.circlepath"; width: 12; height: 12; color: Theme.secondaryInk; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Ожидается синхронизация"; font.pixelSize: 11; color: Theme.secondaryInk }
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.cardBorder
            opacity: 0.55
        }
        Rectangle {
            id: detail
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.cardBackground
            Flickable {
                anchors.fill: parent
                contentHeight: pane.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Column {
                    id: pane
                    x: 28
                    y: 28
                    width: detail.width - 56
                    spacing: 22
                    bottomPadding: 28
                    Loader {
                        active: page.model.editing
                        visible: active
                        width: Math.min(620, pane.width)
                        sourceComponent: WordEditor { workspace: page.model }
                    }
                    DictionaryWelcome {
                        visible: !page.model.editing
                        width: pane.width
                        availableWidth: pane.width
                    }
                    Text {
                        visible: !page.model.editing
                        width: pane.width
                        text: "Выбери слово в списке, чтобы изменить написание и варианты распознавания."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        lineHeight: 1.3
                        color: Theme.secondaryInk
                    }
                    Item {
                        visible: !page.model.editing
                        width: 1
                        height: Math.max(28, detail.height - 56 - y - signature.height - 28)
                    }
                    WorkspaceSignature {
                        id: signature
                        visible: !page.model.editing
                    }
                }
            }
        }
    }

    UndoToast {
        id: toast
        objectName: "undoToast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        visible: opacity > 0
        opacity: page.model.noticeShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.motionDuration; easing.type: Easing.OutCubic } }
        message: page.model.noticeMessage
        symbol: page.model.noticeSymbol
        undoable: page.model.noticeUndoable
        onUndo: page.model.undoDelete(page.model.noticeID)
    }
}
