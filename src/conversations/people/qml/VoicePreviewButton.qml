// The round play button "Послушать этот голос" of the namer's header: one turn of the voice
// through the conversation's player; disabled until the player has its file.
//
//   VoicePreviewButton { player: detailPlayer; turnID: 4; start: 12.5; end: 17 }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationPeople

SymbolButton {
    id: button
    property alias player: preview.player
    property alias turnID: preview.turnID
    property alias start: preview.start
    property alias end: preview.end

    VoicePreview { id: preview }

    symbol: preview.playing ? "pause.fill" : "play.fill"
    color: Theme.accentInk
    font.pixelSize: 13
    implicitWidth: 40
    implicitHeight: 40
    enabled: preview.ready
    opacity: enabled ? 1 : 0.45
    HoverTip { text: preview.help }
    Accessible.name: preview.help
    background: Rectangle { radius: 20; color: Theme.accentGreen; opacity: 0.12 }
    onClicked: preview.toggle()
}
