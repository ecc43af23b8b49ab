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
    required property MacConversationDetail detail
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

    component LineMenu: Editing.MacSecondaryMenu {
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
            Editing.MacSummaryTextEditor {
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
            MacConversationButtonStyle { text: "Отмена"; onClicked: lines.detail.cancelLine() }
            MacConversationButtonStyle { objectName: "summary-line-save"; text: "Сохранить"; primary: true; onClicked: lines.detail.saveLine() }
        }
    }

    Repeater {
        model: lines.detail.lines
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
                if (lines.detail.fresh && !Theme.reduceMotion) {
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
                // The edit and remove buttons after the pointer has rested on the line.
                Editing.MacSummaryLineActions {
                    id: actions
                    visible: row.isLine
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: -4
                    height: parent.height + 4
                    z: 1
                    isScrolling: lines.detail.summaryScrolling
                    removable: row.removable
                    onEdit: lines.detail.beginEditing(row.key)
                    onRemove: lines.detail.deleteLine(row.key)
                }
                // Over the text, which would take the right button's press itself; the left
                // button, hovering and the wheel pass through.
                Loader {
                    anchors.fill: parent
                    z: 2
                    active: row.isLine
                    sourceComponent: LineMenu { key: row.key; removable: row.removable }
                }

                RowLayout {
                    id: content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 9
                    // Headings.
                    Text {
                        visible: row.kind === "heading" || row.kind === "itemsHeading"
                        text: row.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.primaryInk
                    }
                    Rectangle {
                        objectName: "summary-all-done"
                        visible: row.kind === "itemsHeading" && lines.detail.allDone
                        radius: height / 2
                        implicitHeight: 20
                        implicitWidth: doneText.implicitWidth + 16
                        color: Qt.rgba(ConversationPalette.summaryTint.r, ConversationPalette.summaryTint.g, ConversationPalette.summaryTint.b, 0.12)
                        Text { id: doneText; anchors.centerIn: parent; text: "Всё сделано"; font.pixelSize: 12; font.weight: Font.DemiBold; color: ConversationPalette.accentGreenText }
                    }
                    // Bullet of a point or decision; the check mark of a next step.
                    Text {
                        visible: row.kind === "point" || row.kind === "decision"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        text: "•"
                        font.pixelSize: 18
                        color: Theme.secondaryInk
                        Accessible.ignored: true
                    }
                    Conversations.ConversationCheckmark {
                        visible: row.kind === "item"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 3
                        done: row.done
                        size: 18
                        tint: ConversationPalette.summaryTint
                        ring: Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.5)
                        TapHandler { onTapped: lines.detail.toggleItem(row.key) }
                        Accessible.role: Accessible.CheckBox
                        Accessible.checked: row.done
                    }
                    // A fresh overview types itself out.
                    ConversationTypingText {
                        objectName: "summary-overview-typing"
                        visible: row.kind === "overview" && lines.detail.fresh
                        Layout.fillWidth: true
                        Layout.rightMargin: 64
                        fullText: row.text
                        active: visible
                    }
                    // A next step's text, struck through once it is done.
                    ConversationStruckText {
                        visible: row.kind === "item"
                        Layout.fillWidth: true
                        Layout.rightMargin: 64
                        text: row.text
                        done: row.done
                        font.pixelSize: 18
                        color: row.done ? Theme.secondaryInk : Theme.primaryInk
                        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }
                    }
                    MacSummaryLineText {
                        visible: row.isLine && row.kind !== "item" && !(row.kind === "overview" && lines.detail.fresh)
                        Layout.fillWidth: true
                        Layout.rightMargin: 64
                        text: row.text
                        names: row.names
                        size: 18
                        color: Theme.primaryInk
                    }
                    Item { visible: !row.isLine; Layout.fillWidth: true }
                }
            }
        }
    }
}
