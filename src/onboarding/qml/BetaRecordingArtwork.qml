// The guest phrase's artwork: the voice ribbon, then the status row (or the spinner while the
// phrase becomes text) on a white card.
//
//   BetaRecordingArtwork { recording: m.isRecording; busy: m.isBusy; level: m.level; elapsed: m.elapsed; ready: true }
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import Vesko.Artwork

Rectangle {
    id: art
    property bool recording: false
    property bool busy: false
    property real level: 0
    property real elapsed: 0
    property bool ready: false
    // 0: no minimum.
    property real minimumHeight: 0
    // "0:%02d": whole seconds, no minutes field (the phrase stops at 28.5 s).
    readonly property string elapsedText: "0:" + String(Math.max(0, Math.trunc(elapsed))).padStart(2, "0")
    readonly property string statusText: recording ? "Записываем" : ready ? "Готовы к записи" : "Пробная запись"
    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 48)
    radius: 28
    color: BetaPalette.card

    Column {
        id: column
        anchors.centerIn: parent
        width: art.width
        spacing: 18
        RibbonVoiceWave {
            objectName: "voiceWave"
            x: 12
            width: parent.width - 24
            height: Math.min(150, Math.max(90, art.height - 48 - 18 - 24))
            level: art.level
            recording: art.recording
            busy: art.busy
        }
        Column {
            visible: art.busy
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                running: art.busy
                width: 28
                height: 28
                palette.dark: BetaPalette.accent
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Превращаем голос в текст…"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: BetaPalette.green
            }
        }
        Row {
            objectName: "artworkStatus"
            visible: !art.busy
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: art.recording ? art.statusText + " " + art.elapsedText : art.statusText
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: art.recording ? BetaPalette.brick : BetaPalette.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: art.statusText
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                color: BetaPalette.green
                Accessible.ignored: true
            }
            Text {
                objectName: "elapsed"
                visible: art.recording
                anchors.verticalCenter: parent.verticalCenter
                text: art.elapsedText
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: BetaPalette.green
                Accessible.ignored: true
            }
        }
    }
}
