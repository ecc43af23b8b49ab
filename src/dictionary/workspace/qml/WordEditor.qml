// The word editor: the correct spelling, the recognition variants, the dictionary's message and
// Сохранить / Отмена / Удалить слово. Everything it shows and does is the page model's.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Dictionary

Column {
    id: editor
    required property DictionaryWorkspaceModel workspace
    topPadding: 12
    spacing: 0

    function focusField(field) {
        if (field === "word")
            spelling.forceActiveFocus()
        else if (field.startsWith("alternative:")) {
            const item = variants.itemAt(Number(field.slice(12)))
            if (item)
                item.field.forceActiveFocus()
        }
    }
    Connections {
        target: editor.workspace
        function onFocusedFieldChanged() { editor.focusField(editor.workspace.focusedField) }
    }
    Component.onCompleted: focusField(workspace.focusedField)

    Text {
        text: "Правильное написание"
        font.pixelSize: 13
        color: Theme.secondaryInk
        bottomPadding: 10
    }
    Rectangle {
        id: spellingBox
        width: editor.width
        height: 52
        radius: 10
        color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.5)
        border.width: 1
        border.color: spelling.activeFocus ? Theme.accentGreen
                                           : Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.55)
        Row {
            x: 15
            width: parent.width - 30
            height: parent.height
            spacing: 8
            T.TextField {
                id: spelling
                objectName: "spellingField"
                width: spellingBox.width - 30 - 36
                // A Row skips an item of zero height, and the template gives the field none.
                height: 36
                verticalAlignment: TextInput.AlignVCenter
                anchors.verticalCenter: parent.verticalCenter
                text: editor.workspace.word
                placeholderText: "Например, Vesko"
                placeholderTextColor: Theme.secondaryInk
                font.pixelSize: 22
                font.weight: Font.Medium
                color: Theme.primaryInk
                selectByMouse: true
                Accessible.name: "Правильное написание"
                onTextEdited: editor.workspace.word = text
                onAccepted: editor.workspace.saveEntry()
                Keys.onEscapePressed: editor.workspace.cancelEditing()
                onActiveFocusChanged: if (activeFocus) editor.workspace.focusedField = "word"
                Text {
                    visible: !spelling.text.length
                    anchors.verticalCenter: parent.verticalCenter
                    text: spelling.placeholderText
                    font: spelling.font
                    color: spelling.placeholderTextColor
                }
            }
            SymbolButton {
                width: 28
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                symbol: "pencil"
                symbolSize: 16
                color: Theme.secondaryInk
                Accessible.name: "Изменить написание"
                HoverTip { text: "Изменить написание" }
                onClicked: spelling.forceActiveFocus()
            }
        }
    }
    Text {
        topPadding: 9
        text: "Будет записано так, как нужно тебе"
        font.pixelSize: 12
        color: Theme.secondaryInk
    }
    Text {
        topPadding: 34
        text: "Варианты распознавания"
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.primaryInk
    }
    Text {
        width: editor.width
        topPadding: 6
        bottomPadding: 12
        text: editor.workspace.alternativesHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        lineHeight: 1.2
        color: Theme.secondaryInk
    }
    Rectangle {
        width: editor.width
        height: box.implicitHeight
        radius: 10
        color: "transparent"
        border.width: 0.7
        border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.55)
        clip: true
        Column {
            id: box
            width: parent.width
            Repeater {
                id: variants
                model: editor.workspace.alternatives.length
                delegate: Column {
                    id: variantRow
                    required property int index
                    readonly property alias field: variant
                    width: box.width
                    Row {
                        padding: 12
                        spacing: 12
                        T.TextField {
                            id: variant
                            objectName: "variantField" + variantRow.index
                            width: box.width - 24 - 28 - 12
                            height: 38
                            leftPadding: 12
                            rightPadding: 12
                            text: editor.workspace.alternativeText(variantRow.index)
                            font.pixelSize: 15
                            color: Theme.primaryInk
                            selectByMouse: true
                            Accessible.name: "Вариант написания"
                            onTextEdited: editor.workspace.setAlternativeText(variantRow.index, text)
                            Keys.onEscapePressed: editor.workspace.cancelEditing()
                            onActiveFocusChanged: if (activeFocus) editor.workspace.focusedField = "alternative:" + variantRow.index
                            background: Rectangle {
                                radius: 8
                                color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.5)
                            }
                            Text {
                                visible: !variant.text.length
                                x: variant.leftPadding
                                anchors.verticalCenter: parent.verticalCenter
                                text: variantRow.index === 0 ? editor.workspace.firstAlternativePlaceholder : "Ещё вариант"
                                font: variant.font
                                color: Theme.secondaryInk
                            }
                        }
                        SymbolButton {
                            width: 28
                            height: 28
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "minus"
                            symbolSize: 13
                            color: Theme.destructiveInk
                            Accessible.name: "Удалить вариант"
                            onClicked: editor.workspace.removeAlternative(variantRow.index)
                            Rectangle { z: -1; anchors.fill: parent; radius: width / 2; color: Theme.destructiveFill }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.cardBorder
                        opacity: 0.55
                    }
                }
            }
            T.AbstractButton {
                objectName: "addVariant"
                width: box.width
                implicitHeight: 42
                leftPadding: 14
                rightPadding: 14
                // Its label is drawn by the content item: the button itself carries the name.
                Accessible.name: "Добавить вариант"
                onClicked: editor.workspace.addAlternative()
                contentItem: ButtonLabel {
                    text: "Добавить вариант"
                    symbol: "plus"
                    color: Theme.accentInk
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
        }
    }
    Text {
        visible: editor.workspace.syncError.length > 0
        width: editor.width
        topPadding: 14
        text: editor.workspace.syncError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.destructiveInk
    }
    Item {
        width: editor.width
        height: 28
    }
    Flow {
        id: actions
        width: editor.width
        spacing: 10
        readonly property bool narrow: save.implicitWidth + cancel.implicitWidth + remove.implicitWidth + 38 > width
        WordEditorButton {
            id: save
            objectName: "saveButton"
            text: "Сохранить"
            prominent: true
            enabled: editor.workspace.canSave
            HoverTip { text: "Сохранить (Ctrl+S)" }
            onClicked: editor.workspace.saveEntry()
        }
        WordEditorButton {
            id: cancel
            text: "Отмена"
            HoverTip { text: "Отмена (Esc)" }
            onClicked: editor.workspace.cancelEditing()
        }
        Item {
            visible: !actions.narrow && remove.visible
            width: Math.max(18, actions.width - save.width - cancel.width - remove.implicitWidth - 30)
            height: 1
        }
        T.AbstractButton {
            id: remove
            objectName: "deleteButton"
            visible: !editor.workspace.newWord
            width: actions.narrow ? actions.width : implicitWidth
            implicitWidth: implicitContentWidth
            implicitHeight: 36
            topPadding: actions.narrow ? 6 : 0
            Accessible.name: "Удалить слово"
            onClicked: editor.workspace.deleteOpenEntry()
            contentItem: ButtonLabel {
                text: "Удалить слово"
                symbol: "trash"
                color: Theme.destructiveInk
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
    // Only the shown editor listens: a closed one may wait for its deletion a while, and two
    // enabled shortcuts for one key would both stay silent.
    Shortcut {
        sequence: StandardKey.Save
        enabled: editor.visible && editor.workspace.editing && editor.workspace.canSave
        context: Qt.WindowShortcut
        onActivated: editor.workspace.saveEntry()
    }
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: editor.visible && editor.workspace.editing
        context: Qt.WindowShortcut
        onActivated: editor.workspace.cancelEditing()
    }
}
