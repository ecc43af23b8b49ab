// The row "Узнал по голосу: …" of a conversation's detail: a voice that sounds like a known
// person, a sample to hear, "Нет" and "Да, это …". Shown only while the engine has a
// suggestion for a ready conversation and the who-spoke card does not apply.
//
//   RecognizedVoiceRow { engine: conversations; recordID: id; player: detailPlayer }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationMotion
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

Rectangle {
    id: row
    required property Conversations.ConversationsEngine engine
    required property string recordID
    property var player: null
    readonly property alias voice: voice
    readonly property color voiceTint: ConversationPalette.speakerColor(voice.paletteIndex)

    RecognizedVoice {
        id: voice
        engine: row.engine
        recordID: row.recordID
        player: row.player
    }

    visible: voice.shown
    implicitHeight: content.implicitHeight + 24
    radius: 14
    color: Theme.cardBackground
    border.width: 1
    border.color: Qt.rgba(row.voiceTint.r, row.voiceTint.g, row.voiceTint.b, 0.35)

    // Made only while it shows: most conversations have no voice to suggest.
    Loader {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        active: voice.shown
        sourceComponent: RowLayout {
            spacing: 14
            ConversationVoiceRing {
                objectName: "recognized-voice-ring"
                Layout.margins: 4
                initials: voice.initials
                tint: row.voiceTint
                size: 42
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: voice.title
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.primaryInk
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: voice.description
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            SymbolButton {
                visible: voice.hasSample
                Layout.leftMargin: 10
                implicitWidth: 32
                implicitHeight: 32
                symbol: voice.samplePlaying ? "pause.fill" : "play.fill"
                color: Theme.accentInk
                font.pixelSize: 12
                enabled: voice.playerReady
                opacity: enabled ? 1 : 0.45
                Accessible.name: qsTr("Послушать голос")
                HoverTip { text: qsTr("Послушать голос") }
                background: Rectangle { radius: 16; color: Theme.accentSoft }
                onClicked: voice.toggleSample()
            }
            ActionButton {
                objectName: "declineButton"
                text: qsTr("Нет")
                HoverTip { text: voice.declineHelp }
                onClicked: voice.decline()
            }
            ActionButton {
                objectName: "confirmButton"
                primary: true
                text: voice.confirmTitle
                onClicked: voice.confirm()
            }
        }
    }
}
