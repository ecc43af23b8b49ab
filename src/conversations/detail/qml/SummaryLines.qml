// The summary's lines in page order: the overview, each section's title and points, the
// decisions, the next steps with their check marks. A line shows its edit and remove buttons
// after the pointer rests on it (not while the column scrolls), opens its menu on the right
// button, and becomes the inline editor while it is the page's edited line. A fresh summary
// enters block by block.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations as Conversations
import Vesko.ConversationDetail
import Vesko.ConversationEditing as Editing
import Vesko.ConversationMotion

ColumnLayout {
    id: lines
    required property ConversationDetail detail
    required property ConversationSummaryModel summary
    /// The height of the view the lines scroll in: while `deferring`, rows past its first screen
    /// wait; they are made afterwards, a few per frame.
    property real viewportHeight: 0
    property bool deferring: false
    readonly property int promptRows: Math.max(12, Math.ceil(viewportHeight / 32))
    spacing: 8

    // The line menu: a secondary click on a line opens it at the click point; it names the
    // line it was opened on.
    property string menuKey
    property bool menuRemovable: true
    function openMenu(key, removable) {
        menuKey = key
        menuRemovable = removable
        detail.lineMenu = key
    }

    component LineMenu: Editing.SecondaryMenu {
        id: menu
        required property string key
        required property bool removable
        onIsPresentedChanged: {
            if (isPresented)
                lines.openMenu(key, removable)
            else if (lines.detail.lineMenu === key)
                lines.detail.lineMenu = ""
        }
        PopoverRow {
            width: parent.width
            text: "Изменить"
            symbol: "pencil"
            onClicked: { menu.isPresented = false; lines.detail.beginEditingFromMenu(menu.key) }
        }
        PopoverRow {
            width: parent.width
            visible: menu.removable
            text: "Удалить"
            symbol: "trash"
            onClicked: { menu.isPresented = false; lines.detail.deleteLineFromMenu(menu.key) }
        }
    }

    component Editor: ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: area.implicitHeight + 12
            radius: 10
            color: Qt.rgba(ConversationPalette.neutralFill.r, ConversationPalette.neutralFill.g, ConversationPalette.neutralFill.b, 0.7)
            Editing.SummaryTextEditor {
                id: area
                objectName: "summary-line-editor"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                text: lines.detail.lineDraft
                onTextEdited: (text) => { if (text !== lines.detail.lineDraft) lines.detail.lineDraft = text }
                onSave: lines.detail.saveLine()
                onCancel: lines.detail.cancelLine()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            ConversationButtonStyle { text: "Отмена"; onClicked: lines.detail.cancelLine() }
            ConversationButtonStyle { objectName: "summary-line-save"; text: "Сохранить"; primary: true; onClicked: lines.detail.saveLine() }
        }
    }

    Repeater {
        model: lines.summary.lines
        delegate: Item {
            id: row
            required property string kind
            required property string key
            required property string text
            required property bool done
            required property bool removable
            required property int reveal
            required property var names
            required property int index
            readonly property bool editing: lines.detail.editingLine === key && kind !== "heading" && kind !== "itemsHeading"
            readonly property bool isLine: kind === "overview" || kind === "point" || kind === "decision" || kind === "item"
            readonly property bool firstOfBlock: kind === "heading" || kind === "itemsHeading" || kind === "overview"
            Layout.fillWidth: true
            Layout.topMargin: firstOfBlock && index > 0 ? 14 : 0
            implicitHeight: editing ? editor.implicitHeight : body.implicitHeight

            // The entrance of a fresh summary.
            opacity: 1
            transform: Translate { id: shift; y: 0 }
            Component.onCompleted: {
                if (lines.summary.fresh && !Theme.reduceMotion) {
                    row.opacity = 0
                    shift.y = 14
                    entrance.start()
                }
            }
            SequentialAnimation {
                id: entrance
                PauseAnimation { duration: row.reveal * 140 + 120 }
                ParallelAnimation {
                    NumberAnimation { target: row; property: "opacity"; to: 1; duration: 450; easing.type: Easing.OutCubic }
                    NumberAnimation { target: shift; property: "y"; to: 0; duration: 450; easing.type: Easing.OutCubic }
                }
            }

            Loader {
                id: editor
                active: row.editing
                visible: active
                anchors.left: parent.left
                anchors.right: parent.right
                sourceComponent: Editor {}
            }

            Item {
                id: body
                visible: !row.editing
                anchors.left: parent.left
                anchors.right: parent.right
                implicitHeight: content.implicitHeight
                // The edit and remove buttons after the pointer has rested on the line; they are
                // made when the pointer first comes, not for every line of a long summary.
                HoverHandler {
                    id: pointer
                    enabled: row.isLine && !actions.active && row.enabled
                    onHoveredChanged: if (hovered) actions.active = true
                }
                Loader {
                    id: actions
                    active: false
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: -4
                    height: parent.height + 4
                    z: 1
                    sourceComponent: Editing.SummaryLineActions {
                        isScrolling: lines.detail.summaryScrolling
                        removable: row.removable
                        onEdit: lines.detail.beginEditing(row.key)
                        onRemove: lines.detail.deleteLine(row.key)
                    }
                }
                // Over the text, which would take the right button's press itself; the left
                // button, hovering and the wheel pass through. The menu is made on the first
                // secondary click: a popover per line would double the cost of opening a page.
                Editing.SecondaryClick {
                    anchors.fill: parent
                    z: 2
                    enabled: row.isLine && !menu.active
                    onSecondaryClicked: (unit) => { menu.active = true; menu.item.openAt(unit) }
                }
                Loader {
                    id: menu
                    anchors.fill: parent
                    z: 2
                    active: false
                    sourceComponent: LineMenu { key: row.key; removable: row.removable }
                }

                // Only the pieces of the row's own kind are made.
                Loader {
                    id: content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    readonly property bool later: row.index >= lines.promptRows
                    active: !later || !lines.deferring
                    asynchronous: later
                    sourceComponent: row.kind === "heading" || row.kind === "itemsHeading" ? headingContent
                                   : row.kind === "item" ? itemContent
                                   : row.kind === "overview" && lines.summary.fresh ? typingContent
                                   : lineContent
                }
                Component {
                    id: headingContent
                    RowLayout {
                        spacing: 9
                        Text {
                            text: row.text
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.primaryInk
                        }
                        // The badge is made when every step is ticked, so it bursts when
                        // the last tick came just now.
                        Loader {
                            objectName: "summary-all-done"
                            active: row.kind === "itemsHeading" && lines.summary.allDone
                            visible: active
                            sourceComponent: ConversationAllDone {
                                tint: ConversationPalette.accentGreenText
                                surface: Qt.rgba(ConversationPalette.summaryTint.r, ConversationPalette.summaryTint.g, ConversationPalette.summaryTint.b, 0.12)
                                font: Qt.font({ pixelSize: 11.5, weight: Font.DemiBold })
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
                // A next step: its check mark, and its text struck through once it is done.
                Component {
                    id: itemContent
                    RowLayout {
                        spacing: 9
                        Conversations.ConversationCheckmark {
                            id: checkmark
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 3
                            done: row.done
                            size: 18
                            tint: ConversationPalette.summaryTint
                            ring: Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.5)
                            TapHandler { onTapped: lines.detail.toggleItem(row.key) }
                            // A Tab stop: Space and Return tick it, as a click does.
                            activeFocusOnTab: true
                            Keys.onSpacePressed: lines.detail.toggleItem(row.key)
                            Keys.onReturnPressed: lines.detail.toggleItem(row.key)
                            Keys.onEnterPressed: lines.detail.toggleItem(row.key)
                            FocusRing { control: checkmark; shapeRadius: width / 2; outset: 3 }
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: row.text
                            Accessible.checkable: true
                            Accessible.checked: row.done
                            Accessible.onToggleAction: lines.detail.toggleItem(row.key)
                            Accessible.onPressAction: lines.detail.toggleItem(row.key)
                        }
                        ConversationStruckText {
                            Layout.fillWidth: true
                            Layout.rightMargin: 64
                            text: row.text
                            done: row.done
                            font.pixelSize: 18
                            color: row.done ? Theme.secondaryInk : Theme.primaryInk
                            Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }
                        }
                    }
                }
                // A fresh overview types itself out.
                Component {
                    id: typingContent
                    RowLayout {
                        spacing: 9
                        ConversationTypingText {
                            objectName: "summary-overview-typing"
                            Layout.fillWidth: true
                            Layout.rightMargin: 64
                            fullText: row.text
                            active: true
                        }
                    }
                }
                // The overview, or a point or decision after its bullet.
                Component {
                    id: lineContent
                    RowLayout {
                        spacing: 9
                        Text {
                            visible: row.kind === "point" || row.kind === "decision"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            text: "•"
                            font.pixelSize: 18
                            color: Theme.secondaryInk
                            Accessible.ignored: true
                        }
                        SummaryLineText {
                            Layout.fillWidth: true
                            Layout.rightMargin: 64
                            text: row.text
                            names: row.names
                            size: 18
                            color: Theme.primaryInk
                        }
                    }
                }
            }
        }
    }
}
