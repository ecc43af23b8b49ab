// Every turn of one voice: listen to them one by one, mark those another person said and move
// the marked turns to another voice or a new one. The sheet stays open after a move and
// closes only through `done` ("Готово" or Escape).
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations

FocusScope {
    id: sheet
    required property Conversations.ConversationsEngine engine
    required property string recordID
    required property int speaker
    required property Conversations.ConversationPlayer player
    signal done()
    readonly property alias model: turnsModel

    implicitWidth: 620
    implicitHeight: 600
    width: Math.min(620, Window.window ? Window.window.width - 40 : 620)
    height: Math.min(600, Window.window ? Window.window.height - 40 : 600)
    focus: true
    Keys.onEscapePressed: sheet.done()
    Component.onDestruction: turnsModel.closing()

    ConversationSpeakerTurnsModel {
        id: turnsModel
        engine: sheet.engine
        player: sheet.player
        recordID: sheet.recordID
        speaker: sheet.speaker
    }

    component Placeholder: Column {
        property string title
        property string symbol
        property string description
        spacing: 8
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 34; height: 34; symbol: parent.symbol; color: Theme.secondaryInk }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.title; textFormat: Text.PlainText; font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primaryInk; Accessible.role: Accessible.Heading }
        Text { anchors.horizontalCenter: parent.horizontalCenter; visible: parent.description.length > 0; text: parent.description; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryInk }
    }

    Placeholder {
        anchors.centerIn: parent
        visible: !turnsModel.available
        title: "Разговор недоступен"
        symbol: "exclamationmark.bubble"
    }

    Column {
        anchors.fill: parent
        visible: turnsModel.available

        Item {
            width: sheet.width
            height: 38 + 32
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                TurnsVoiceBadge { anchors.verticalCenter: parent.verticalCenter; voice: turnsModel.badge; size: 38 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text { text: turnsModel.title; textFormat: Text.PlainText; font.pixelSize: 18; font.bold: true; color: Theme.primaryInk; elide: Text.ElideRight; width: Math.min(implicitWidth, sheet.width - 38 - 12 - 40 - doneButton.width - 20) }
                    Text { text: turnsModel.subtitle; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryInk }
                }
            }
            PillButton {
                id: doneButton
                objectName: "turnsDone"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 34
                text: "Готово"
                onClicked: sheet.done()
            }
        }
        Rectangle { width: sheet.width; height: 1; color: Theme.cardBorder }

        Item {
            width: sheet.width
            height: sheet.height - 71 - (footer.visible ? footer.height + 1 : 0)
            Placeholder {
                anchors.centerIn: parent
                visible: turnsModel.total === 0
                title: "Реплик не осталось"
                symbol: "text.bubble"
                description: "Все реплики этого голоса перенесены к другим."
            }
            ListView {
                id: turns
                objectName: "voiceTurns"
                anchors.fill: parent
                visible: turnsModel.total > 0
                clip: true
                model: turnsModel
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Item {
                    id: turnRow
                    required property string key
                    required property int turnID
                    required property string timeLine
                    required property string text
                    required property bool hasWords
                    required property bool marked
                    required property bool playing
                    required property string accessibleText
                    width: turns.width
                    height: body.implicitHeight + 24 + 1
                    readonly property color tint: ConversationPalette.speakerColor(turnsModel.badge.palette)

                    Rectangle {
                        anchors.fill: parent
                        color: turnRow.marked ? Theme.accentSoft
                             : rowHover.hovered ? Qt.rgba(ConversationPalette.fieldFill.r, ConversationPalette.fieldFill.g, ConversationPalette.fieldFill.b, 0.55)
                             : "transparent"
                        Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
                    }
                    HoverHandler { id: rowHover }
                    SymbolButton {
                        id: listen
                        x: 20; y: 12
                        width: 36; height: 36
                        enabled: turnsModel.audioReady
                        Accessible.name: turnRow.playing ? "Остановить" : "Послушать реплику"
                        HoverTip { text: !turnsModel.audioReady ? "Запись ещё загружается" : turnRow.playing ? "Остановить" : "Послушать реплику" }
                        onClicked: turnsModel.listen(turnRow.turnID)
                        contentItem: Item {}
                        background: Rectangle {
                            radius: 18
                            color: turnRow.playing ? turnRow.tint : Qt.rgba(turnRow.tint.r, turnRow.tint.g, turnRow.tint.b, 0.16)
                            SymbolIcon {
                                anchors.centerIn: parent
                                width: 13; height: 13
                                symbol: turnRow.playing ? "pause.fill" : "play.fill"
                                color: turnRow.playing ? "white" : turnRow.tint
                            }
                        }
                    }
                    Row {
                        id: body
                        x: 68; y: 12
                        width: turnRow.width - 68 - 20
                        spacing: 12
                        Column {
                            width: body.width - 20 - 12
                            spacing: 4
                            Text { text: turnRow.timeLine; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                            Text {
                                width: parent.width
                                text: turnRow.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                wrapMode: Text.Wrap
                                maximumLineCount: 4
                                elide: Text.ElideRight
                                color: turnRow.hasWords ? Theme.primaryInk : Theme.secondaryInk
                            }
                        }
                        SymbolIcon {
                            y: 7
                            width: 20; height: 20
                            symbol: turnRow.marked ? "checkmark.circle.fill" : "circle"
                            color: turnRow.marked ? Theme.accentGreen : Theme.secondaryInk
                            opacity: turnRow.marked ? 1 : rowHover.hovered ? 0.9 : 0.45
                        }
                    }
                    MouseArea {
                        objectName: "markTurn"
                        x: 68
                        width: turnRow.width - 68
                        height: turnRow.height
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: turnRow.accessibleText
                        Accessible.description: turnRow.marked ? "Снять отметку" : "Отметить, чтобы перенести к другому голосу"
                        onClicked: turnsModel.toggle(turnRow.key)
                    }
                    Rectangle { x: 68; y: parent.height - 1; width: parent.width - 68; height: 1; color: Theme.cardBorder }
                }
            }
        }

        Rectangle { visible: footer.visible; width: sheet.width; height: 1; color: Theme.cardBorder }
        Column {
            id: footer
            visible: turnsModel.total > 0
            x: 20
            width: sheet.width - 40
            topPadding: 14
            bottomPadding: 14
            spacing: 12
            Item {
                width: footer.width
                height: Math.max(selection.implicitHeight, selectAll.implicitHeight)
                Text {
                    id: selection
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - selectAll.width - 8
                    text: turnsModel.selectionText
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: turnsModel.markedCount > 0 ? Font.DemiBold : Font.Normal
                    color: turnsModel.markedCount > 0 ? Theme.primaryInk : Theme.secondaryInk
                    elide: Text.ElideRight
                }
                SymbolButton {
                    id: selectAll
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: turnsModel.selectAllTitle
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.accentInk
                    onClicked: turnsModel.toggleAll()
                }
            }
            Row {
                id: targetsLine
                spacing: 10
                opacity: turnsModel.canMove ? 1 : 0.45
                Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 150; easing.type: Easing.OutQuad } }
                Text { height: 32; verticalAlignment: Text.AlignVCenter; text: "Перенести к"; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryInk }
                FlowLayout {
                    objectName: "moveTargets"
                    width: footer.width - 10 - 80
                    spacing: 8
                    enabled: turnsModel.canMove
                    Repeater {
                        model: turnsModel.targets
                        PillButton {
                            id: target
                            required property var modelData
                            implicitHeight: 32
                            leftPadding: 5
                            rightPadding: 12
                            accent: hovered
                            HoverTip { text: "Перенести отмеченные реплики: " + target.modelData.name }
                            contentItem: Row {
                                spacing: 7
                                TurnsVoiceBadge { anchors.verticalCenter: parent.verticalCenter; voice: target.modelData; size: 22 }
                                Text { anchors.verticalCenter: parent.verticalCenter; text: target.modelData.name; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk }
                            }
                            onClicked: turnsModel.moveTo(modelData.speaker)
                        }
                    }
                    PillButton {
                        objectName: "moveToNewVoice"
                        implicitHeight: 32
                        leftPadding: 5
                        rightPadding: 12
                        HoverTip { text: "Отмеченные реплики сказал кто-то ещё: завести новый голос" }
                        contentItem: Row {
                            spacing: 7
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 22; height: 22; radius: 11
                                color: "transparent"
                                border.width: 1.3
                                border.color: Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.6)
                                SymbolIcon { anchors.centerIn: parent; width: 10; height: 10; symbol: "plus"; color: Theme.secondaryInk }
                            }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "Новый говорящий"; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk }
                        }
                        onClicked: turnsModel.moveToNewVoice()
                    }
                }
            }
        }
    }
}
