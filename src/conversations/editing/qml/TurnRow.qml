// One turn of the dialogue: when it starts, who spoke, what was said (search matches marked).
// A click plays the turn; the actions button and a right click open its menu (who said it,
// edit the text, split, merge with the previous turn, copy, delete). The inline editor, the
// dictionary offer, the speaker picker and the sheets it opens live here too.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.ConversationMotion
import Vesko.Conversations as Conversations

Item {
    id: row
    required property ConversationDialogueModel dialogue
    required property Conversations.ConversationPlayer player
    required property int turnID
    required property string uid
    required property string timeText
    required property string speakerTitle
    required property int paletteIndex
    required property string text
    required property bool hasWords
    required property var textMarks
    required property bool highlighted
    required property bool canSplit
    required property bool isFirst
    required property bool hasSpeakers
    required property string wave
    required property real waveDelay
    property QtObject dictionary: null

    readonly property bool editable: dialogue.editable
    readonly property bool editing: editor.editing
    readonly property bool hovered: pointerInside || actionsShown
    // A pointer handler on a row would make every scroll step walk each row's item tree: the
    // play area and the two buttons tell where the pointer is instead.
    readonly property bool pointerInside: playArea.containsMouse || speakerLabel.hovered || actions.hovered
    property bool actionsShown: false
    property bool speakerShown: false
    property bool splitting: false
    readonly property alias editor: editor
    readonly property alias turnsRequest: turnsRequest
    readonly property color speakerColor: ConversationPalette.speakerColor(paletteIndex)

    implicitHeight: layout.implicitHeight + 20

    /// The row leaves the screen: its editor and popovers close.
    function leave() {
        editor.cancel()
        actionsShown = false
        speakerShown = false
        splitting = false
        turnsRequest.clear()
    }

    ConversationTurnEditor {
        id: editor
        dialogue: row.dialogue
        turnID: row.turnID
        dictionary: row.dictionary
    }
    SpeakerTurnsRequest { id: turnsRequest }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: row.highlighted ? Theme.accentSoft
             : row.pointerInside && !row.editing ? Qt.rgba(ConversationPalette.fieldFill.r, ConversationPalette.fieldFill.g, ConversationPalette.fieldFill.b, 0.45)
             : "transparent"
    }
    // Lights up after the row's speaker was named, one row after another.
    ConversationNameWave {
        objectName: "nameWave"
        anchors.fill: parent
        trigger: row.wave
        delay: row.waveDelay
        tint: row.hasSpeakers ? row.speakerColor : "transparent"
        cornerRadius: 12
    }

    // Under the contents: a click that no button takes plays the turn.
    MouseArea {
        id: playArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        enabled: !row.editing
        onClicked: row.dialogue.playTurn(row.turnID)
    }

    Row {
        id: layout
        x: 12
        y: 10
        width: row.width - 24
        spacing: 14

        Text {
            width: 46
            topPadding: 2
            text: row.timeText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        Column {
            id: column
            width: layout.width - 46 - 14 - (actions.visible ? actions.width + 14 : 0)
            spacing: 4

            T.AbstractButton {
                id: speakerLabel
                objectName: "speakerLabel"
                implicitWidth: speakerText.implicitWidth
                implicitHeight: speakerText.implicitHeight
                hoverEnabled: true
                Accessible.name: row.speakerTitle
                Accessible.description: row.editable ? "Кто это сказал?" : ""
                FocusRing { control: speakerLabel; shapeRadius: 4; outset: 2 }
                contentItem: Text {
                    id: speakerText
                    text: row.speakerTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: row.hasSpeakers ? row.speakerColor : Theme.secondaryInk
                }
                onClicked: if (row.editable) row.speakerShown = true
                HoverTip { text: "Кто это сказал?"; shown: row.editable && parent.hovered }

                Loader {
                    active: row.speakerShown
                    sourceComponent: T.Popup {
                        implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
                        implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
                        id: speakerPopup
                        focus: true
                        parent: speakerLabel
                        y: -height - 6
                        margins: 8
                        padding: 12
                        visible: row.speakerShown
                        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                        onClosed: row.speakerShown = false
                        background: Rectangle {
                            color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder
                            SoftShadow { target: parent; cornerRadius: 12; blur: 12; offsetY: 4; strength: 0.12 }
                        }
                        contentItem: Loader {
                            active: speakerPopup.visible
                            sourceComponent: TurnSpeakerPicker {
                                dialogue: row.dialogue
                                turnID: row.turnID
                                onDone: row.speakerShown = false
                                onShowTurns: (speaker) => {
                                    row.speakerShown = false
                                    turnsRequest.present(speaker)
                                }
                            }
                        }
                    }
                }
            }

            Item {
                width: column.width
                height: turnText.implicitHeight
                visible: !row.editing
                TextEdit {
                    id: turnText
                    objectName: "turnText"
                    width: parent.width
                    enabled: false // clicks go to the row
                    readOnly: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: row.text
                    font.pixelSize: 18
                    color: row.hasWords ? Theme.primaryInk : Theme.secondaryInk
                    onTextChanged: marks.apply()
                }
                TextMarks {
                    id: marks
                    document: turnText.textDocument
                    marks: row.hasWords ? row.textMarks : []
                    background: Theme.accentSoft
                    ink: Theme.accentInk
                }
            }

            Loader {
                active: row.editing
                visible: active
                width: column.width
                sourceComponent: TurnTextEditor { editor: row.editor }
            }

            Loader {
                active: editor.hasOffer
                visible: active
                sourceComponent: Rectangle {
                    objectName: "dictionaryOffer"
                    width: Math.min(column.width, offerRow.implicitWidth + 20)
                    height: offerRow.implicitHeight + 12
                    radius: height / 2
                    color: Theme.accentSoft
                    Row {
                        id: offerRow
                        anchors.centerIn: parent
                        width: parent.width - 20
                        spacing: 10
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 13; height: 13; symbol: "book"; color: Theme.accentInk }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, offerRow.width - 13 - 20 - remember.implicitWidth - decline.implicitWidth - 10)
                            text: editor.offerQuestion
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            elide: Text.ElideMiddle
                            color: Theme.primaryInk
                        }
                        SymbolButton {
                            id: remember
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Запомнить"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.accentInk
                            onClicked: editor.remember()
                        }
                        SymbolButton {
                            id: decline
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "xmark"
                            font.pixelSize: 10
                            color: Theme.secondaryInk
                            Accessible.name: "Не запоминать"
                            onClicked: editor.decline()
                        }
                    }
                }
            }
        }
        ToolbarIconButton {
            id: actions
            objectName: "turnActions"
            visible: row.editable && !row.editing
            symbol: "ellipsis"
            symbolSize: 14
            // Shown on hover, and while the keyboard is on it.
            opacity: row.hovered || activeFocus ? 1 : 0
            Accessible.name: "Действия с репликой"
            HoverTip { text: "Действия с репликой" }
            onClicked: row.actionsShown = !row.actionsShown

            Loader {
                active: row.actionsShown
                sourceComponent: T.Popup {
                    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
                    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
                    id: actionsPopup
                    objectName: "turnMenu"
                    parent: actions
                    width: 250 + leftPadding + rightPadding // the rows' stack is 250 wide inside the inset
                    x: Math.round(actions.width - width)
                    y: -height - 6
                    margins: 8
                    padding: 8
                    visible: row.actionsShown
                    focus: true
                    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                    onClosed: row.actionsShown = false
                    background: Rectangle {
                        color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder
                        SoftShadow { target: parent; cornerRadius: 12; blur: 12; offsetY: 4; strength: 0.12 }
                    }
                    contentItem: Column {
                        spacing: 4
                        PopoverRow {
                            width: parent.width
                            visible: row.hasSpeakers
                            text: "Кто это сказал?"
                            symbol: "person.fill.questionmark"
                            onClicked: { row.actionsShown = false; row.speakerShown = true }
                        }
                        PopoverRow {
                            width: parent.width
                            text: row.hasWords ? "Изменить текст" : "Вписать текст"
                            symbol: "pencil"
                            onClicked: { row.actionsShown = false; editor.begin() }
                        }
                        PopoverRow {
                            width: parent.width
                            visible: row.canSplit
                            text: "Разделить реплику"
                            symbol: "scissors"
                            onClicked: { row.actionsShown = false; row.splitting = true }
                        }
                        PopoverRow {
                            width: parent.width
                            visible: !row.isFirst
                            text: "Объединить с предыдущей"
                            symbol: "arrow.up.to.line"
                            onClicked: { row.actionsShown = false; row.dialogue.mergeWithPrevious(row.turnID) }
                        }
                        PopoverRow {
                            width: parent.width
                            text: "Скопировать"
                            symbol: "doc.on.doc"
                            onClicked: { row.actionsShown = false; row.dialogue.copyTurn(row.turnID) }
                        }
                        Rectangle { x: 10; width: parent.width - 20; height: 1; color: Theme.cardBorder }
                        PopoverRow {
                            width: parent.width
                            text: "Удалить реплику"
                            symbol: "trash"
                            destructive: true
                            onClicked: { row.actionsShown = false; row.dialogue.deleteTurn(row.turnID) }
                        }
                    }
                }
            }
        }
    }

    // A right click anywhere on an editable row opens its menu at the actions button.
    SecondaryClick {
        anchors.fill: parent
        enabled: row.editable && !row.editing
        visible: enabled
        onSecondaryClicked: { row.actionsShown = true }
    }

    Loader {
        active: row.splitting
        sourceComponent: T.Popup {
            implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
            id: splitPopup
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            modal: true
            focus: true
            padding: 0
            visible: row.splitting
            closePolicy: T.Popup.CloseOnEscape
            onClosed: row.splitting = false
            T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
            background: Rectangle { color: ConversationPalette.sheetBackground; radius: 14 }
            contentItem: Loader {
                active: splitPopup.visible
                sourceComponent: TurnSplitSheet {
                    dialogue: row.dialogue
                    turnID: row.turnID
                    onDone: row.splitting = false
                }
            }
        }
    }

    Loader {
        active: turnsRequest.active
        sourceComponent: T.Popup {
            implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
            id: turnsPopup
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            modal: true
            focus: true
            padding: 0
            visible: turnsRequest.active
            closePolicy: T.Popup.NoAutoClose
            onClosed: turnsRequest.clear()
            T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
            background: Rectangle { color: ConversationPalette.windowBackground; radius: 14 }
            contentItem: Loader {
                active: turnsPopup.visible
                sourceComponent: SpeakerTurnsSheet {
                    engine: row.dialogue.engine
                    recordID: row.dialogue.recordID
                    speaker: turnsRequest.speaker
                    player: row.player
                    onDone: turnsRequest.clear()
                }
            }
        }
    }
}
