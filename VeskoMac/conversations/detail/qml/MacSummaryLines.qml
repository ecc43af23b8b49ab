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

ColumnLayout {
    id: lines
    required property MacConversationDetail detail
    spacing: 8

    // One line menu for every line: it names the line it was opened on.
    property string menuKey
    property bool menuRemovable: true
    function openMenu(key, removable) {
        menuKey = key
        menuRemovable = removable
        detail.lineMenu = key
        lineMenu.popup()
    }
    Menu {
        id: lineMenu
        onClosed: if (lines.detail.lineMenu === lines.menuKey) lines.detail.lineMenu = ""
        MenuItem { text: "Изменить"; onTriggered: lines.detail.beginEditingFromMenu(lines.menuKey) }
        MenuItem {
            text: "Удалить"
            visible: lines.menuRemovable
            height: visible ? implicitHeight : 0
            onTriggered: lines.detail.deleteLineFromMenu(lines.menuKey)
        }
    }

    component Editor: ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: area.implicitHeight + 20
            radius: 10
            color: Qt.rgba(ConversationPalette.neutralFill.r, ConversationPalette.neutralFill.g, ConversationPalette.neutralFill.b, 0.7)
            TextArea {
                id: area
                objectName: "summary-line-editor"
                anchors.fill: parent
                anchors.margins: 10
                padding: 0
                background: null
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: 18
                color: Theme.primaryInk
                Accessible.name: "Текст пункта итогов"
                text: lines.detail.lineDraft
                onTextChanged: if (text !== lines.detail.lineDraft) lines.detail.lineDraft = text
                Component.onCompleted: { forceActiveFocus(); cursorPosition = length }
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                        lines.detail.saveLine()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape) {
                        lines.detail.cancelLine()
                        event.accepted = true
                    }
                }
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
                HoverHandler { id: hover }
                // The edit and remove buttons, over the line's trailing edge.
                RowLayout {
                    visible: row.isLine
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: -4
                    z: 1
                    spacing: 2
                    opacity: body.actionsShown ? 1 : 0
                    IconButton {
                        symbol: "pencil"
                        symbolSize: 13
                        enabled: body.actionsShown
                        ToolTip.visible: hovered
                        ToolTip.text: "Изменить"
                        Accessible.name: "Изменить пункт итогов"
                        onClicked: lines.detail.beginEditing(row.key)
                    }
                    IconButton {
                        visible: row.removable
                        symbol: "trash"
                        symbolSize: 13
                        enabled: body.actionsShown
                        ToolTip.visible: hovered
                        ToolTip.text: "Удалить"
                        Accessible.name: "Удалить пункт итогов"
                        onClicked: lines.detail.deleteLine(row.key)
                    }
                }
                Timer { id: dwell; interval: 180; running: hover.hovered && !lines.detail.summaryScrolling }
                readonly property bool actionsShown: row.isLine && hover.hovered && !dwell.running && !lines.detail.summaryScrolling
                TapHandler {
                    enabled: row.isLine
                    acceptedButtons: Qt.RightButton
                    onTapped: lines.openMenu(row.key, row.removable)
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
                    MacSummaryLineText {
                        visible: row.isLine
                        Layout.fillWidth: true
                        Layout.rightMargin: 64
                        text: row.text
                        names: row.names
                        size: 18
                        color: row.kind === "item" && row.done ? Theme.secondaryInk : Theme.primaryInk
                        font.strikeout: row.kind === "item" && row.done
                    }
                    Item { visible: !row.isLine; Layout.fillWidth: true }
                }
            }
        }
    }
}
