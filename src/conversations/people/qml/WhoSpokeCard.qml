// The card "Кто говорил?" of a conversation's detail, shown while the engine invites the user
// to name this conversation's voices and some voice has no name: each voice with its sample,
// its quote and one suggestion, "Подписать" opening the namer, the speaker count, and
// "Пропустить"/"Готово" that end the invitation.
//
//   WhoSpokeCard { engine: conversations; recordID: id; player: detailPlayer }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.ConversationEditing as Editing
import Vesko.Conversations as Conversations

Rectangle {
    id: card
    required property Conversations.ConversationsEngine engine
    required property string recordID
    property var player: null
    readonly property alias who: who

    WhoSpoke {
        id: who
        engine: card.engine
        recordID: card.recordID
        player: card.player
    }
    SpeakerCount { id: counter; engine: card.engine; recordID: card.recordID }

    visible: who.shown
    implicitHeight: content.implicitHeight
    radius: 14
    color: Theme.cardBackground
    border.width: 1
    border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)

    // Made only while the card shows: most conversations never invite the naming.
    Loader {
        id: content
        width: parent.width
        active: who.shown
        sourceComponent: ColumnLayout {
            spacing: 0
            ColumnLayout {
                Layout.margins: 18
                spacing: 4
                Text { text: qsTr("Кто говорил?"); font.pixelSize: 17; font.bold: true; color: Theme.primaryInk }
                Text {
                    Layout.fillWidth: true
                    text: who.intro
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                    wrapMode: Text.WordWrap
                }
            }
            Repeater {
                model: who.voices
                delegate: ColumnLayout {
                    id: voiceRow
                    required property int speaker
                    required property string name
                    required property string quote
                    required property int paletteIndex
                    readonly property color tint: ConversationPalette.speakerColor(paletteIndex)
                    required property bool hasSample
                    required property bool playing
                    required property string suggestion
                    required property string suggestionName
                    required property string suggestionCaption
                    required property string suggestionHelp
                    required property string suggestionWhy
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 18
                        Layout.rightMargin: 18
                        Layout.topMargin: 11
                        Layout.bottomMargin: 11
                        spacing: 12
                        SymbolButton {
                            implicitWidth: 34; implicitHeight: 34
                            symbol: voiceRow.playing ? "pause.fill" : "play.fill"
                            color: voiceRow.tint
                            font.pixelSize: 11
                            enabled: who.playerReady && voiceRow.hasSample
                            opacity: enabled ? 1 : 0.45
                            HoverTip { text: voiceRow.playing ? qsTr("Остановить") : qsTr("Прослушать голос") }
                            Accessible.name: voiceRow.playing ? qsTr("Остановить голос") : qsTr("Прослушать голос")
                            onClicked: who.toggleSample(voiceRow.speaker)
                            background: PersonAvatar {
                                size: 34
                                tint: voiceRow.tint
                                dashed: !voiceRow.playing
                                Rectangle {
                                    anchors.fill: parent
                                    radius: width / 2
                                    color: voiceRow.tint
                                    opacity: voiceRow.playing ? 0.16 : 0.06
                                }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: voiceRow.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.primaryInk
                            }
                            Text {
                                Layout.fillWidth: true
                                text: voiceRow.quote
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryInk
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            SymbolButton {
                                visible: voiceRow.suggestion.length > 0
                                HoverTip { text: voiceRow.suggestionWhy.length > 0 ? voiceRow.suggestionHelp + "\n" + voiceRow.suggestionWhy : voiceRow.suggestionHelp }
                                Accessible.name: voiceRow.suggestionHelp
                                onClicked: who.acceptSuggestion(voiceRow.speaker)
                                contentItem: Row {
                                    spacing: 5
                                    SymbolIcon { width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter; symbol: "person.crop.circle.badge.questionmark"; color: Theme.secondaryInk }
                                    Text { text: voiceRow.suggestionName; textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.accentInk }
                                    Text { text: "· " + voiceRow.suggestionCaption; font.pixelSize: 12; color: Theme.secondaryInk; elide: Text.ElideRight }
                                }
                            }
                        }
                        ActionButton {
                            id: nameButton
                            Layout.leftMargin: 12
                            text: qsTr("Подписать")
                            symbol: "person.badge.plus"
                            onClicked: who.naming = voiceRow.speaker
                            Popup {
                                focus: true
                                visible: who.naming === voiceRow.speaker
                                // Under the button, its right edge on the button's, and never past the window.
                                x: nameButton.width - width
                                y: nameButton.height + 6
                                margins: 8
                                padding: 0
                                background: null
                                onClosed: if (who.naming === voiceRow.speaker) who.naming = -1
                                contentItem: SpeakerNamer {
                                    engine: card.engine
                                    recordID: card.recordID
                                    speaker: voiceRow.speaker
                                    player: card.player
                                    turnsAvailable: true
                                    onDone: who.naming = -1
                                    onShowTurns: who.showTurns(voiceRow.speaker)
                                }
                            }
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder }
            GridLayout {
                id: footer
                Layout.fillWidth: true
                Layout.margins: 14
                readonly property bool fits: card.width - 28 >= (countRow.visible ? countRow.implicitWidth : 0) + buttons.implicitWidth + 16
                columns: fits ? 3 : 1
                columnSpacing: 8
                rowSpacing: 12
                SpeakerCountRow { id: countRow; count: counter; visible: counter.offered }
                Item { visible: footer.fits; Layout.fillWidth: true; Layout.minimumWidth: 16 }
                Row {
                    id: buttons
                    Layout.alignment: Qt.AlignRight
                    spacing: 8
                    ActionButton { text: qsTr("Пропустить"); onClicked: who.skip() }
                    ActionButton { text: qsTr("Готово"); primary: true; onClicked: who.finish() }
                }
            }
        }
    }

    T.Popup {
        id: turnsPopup
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        visible: who.turnsOf >= 0
        closePolicy: T.Popup.NoAutoClose
        onClosed: who.turnsOf = -1
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
        background: Rectangle { color: Theme.workspaceBackground; radius: 14; border.color: Theme.cardBorder }
        contentItem: Loader {
            active: turnsPopup.visible
            sourceComponent: Editing.SpeakerTurnsSheet {
                engine: card.engine
                recordID: card.recordID
                speaker: who.turnsOf
                player: card.player
                onDone: who.turnsOf = -1
            }
        }
    }
}
