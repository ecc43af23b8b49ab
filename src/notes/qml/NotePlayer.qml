// The audio bar of a note: play and pause, the elapsed time, the seek bar, the total time and
// the speed menu. One player per note: the detail gives every note a fresh one.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Notes

Column {
    id: bar
    property alias path: playback.path
    property alias milliseconds: playback.milliseconds
    property alias toggleRequest: playback.toggleRequest
    readonly property NotePlayback playback: playback
    spacing: 6

    NotePlayback { id: playback }
    Component.onDestruction: playback.stop()

    Rectangle {
        width: bar.width
        height: 46
        radius: 23
        color: Theme.cardBackground
        border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.14)
        Row {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 10
            spacing: 10
            SymbolButton {
                anchors.verticalCenter: parent.verticalCenter
                width: 34; height: 34
                Accessible.name: playback.playing ? "Приостановить" : "Воспроизвести"
                onClicked: playback.toggle()
                contentItem: Rectangle {
                    radius: 17
                    color: Theme.accentGreen
                    SymbolIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: playback.playing ? 0 : 1
                        width: 13; height: 13
                        symbol: playback.playing ? "pause.fill" : "play.fill"
                        color: "white"
                    }
                }
            }
            Text {
                width: 36
                anchors.verticalCenter: parent.verticalCenter
                text: playback.elapsedText
                font.pixelSize: 12
                color: Theme.secondaryInk
            }
            AudioSeek {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(40, bar.width - 6 - 10 - 34 - 36 - 36 - speed.width - 50)
                height: 28
                maximum: playback.totalSeconds
                playhead: playback.position
                onPressedChanged: playback.seekPressed = pressed
                onSeeked: (position) => playback.position = position
            }
            Text {
                width: 36
                anchors.verticalCenter: parent.verticalCenter
                text: playback.totalText
                font.pixelSize: 12
                color: Theme.secondaryInk
            }
            SymbolButton {
                id: speed
                anchors.verticalCenter: parent.verticalCenter
                text: playback.speedText
                font.pixelSize: 12; font.weight: Font.DemiBold
                leftPadding: 9; rightPadding: 9
                height: 26
                Accessible.name: "Скорость воспроизведения"
                Accessible.description: playback.speedText
                background: Rectangle { radius: 13; color: Theme.controlFill }
                onClicked: speedMenu.open()
                Popup {
                    id: speedMenu
                    focus: true
                    y: -height - 6
                    width: 150
                    padding: 8
                    background: Rectangle { radius: 10; color: Theme.cardBackground; border.color: Theme.cardBorder }
                    Column {
                        width: parent.width
                        spacing: 2
                        Repeater {
                            model: playback.speeds
                            PopoverRow {
                                required property var modelData
                                width: parent.width
                                text: Number(modelData) + "×"
                                highlighted: false
                                onClicked: { playback.rate = modelData; speedMenu.close() }
                                SymbolIcon {
                                    visible: Math.abs(playback.rate - modelData) < 0.001
                                    anchors.right: parent.right; anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12; height: 12
                                    symbol: "checkmark"; color: Theme.accentGreen
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Text {
        visible: playback.error !== ""
        leftPadding: 16
        text: playback.error
        font.pixelSize: 11
        color: "#c0392b"
    }
}
