// The seek bar of the audio players: a 3 px track, green up to the position, a 13 px green
// knob. `playhead` is shown held to 0 ... maximum (not-a-number at 0); dragging reports every movement through
// seeked(position), which the caller turns into a seek.
//
//   AudioSeek { Layout.fillWidth: true; playhead: player.position; maximum: player.duration
//               onSeeked: (position) => player.seek(position) }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Slider {
    id: seek
    property real maximum: 0
    property real playhead: 0
    signal seeked(real position)

    from: 0
    to: Math.max(0, maximum)
    value: SeekPosition.clamped(playhead, maximum)
    live: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    implicitWidth: 200
    implicitHeight: 20
    Accessible.name: qsTr("Позиция воспроизведения")
    onMoved: seeked(value)

    background: Item {
        x: seek.leftPadding
        y: seek.topPadding + (seek.availableHeight - height) / 2
        width: seek.availableWidth
        height: 3
        Rectangle {
            objectName: "seekTrack"
            anchors.fill: parent
            radius: 1.5
            color: Theme.seekTrack
        }
        Rectangle {
            objectName: "seekPlayed"
            width: SeekPosition.playedFraction(seek.value, seek.to) * parent.width
            height: 3
            radius: 1.5
            visible: width > 0
            color: Theme.accentGreen
        }
    }
    handle: Rectangle {
        objectName: "seekKnob"
        x: seek.leftPadding + seek.visualPosition * (seek.availableWidth - width)
        y: seek.topPadding + (seek.availableHeight - height) / 2
        width: 13; height: 13
        radius: 6.5
        color: Theme.accentGreen
    }
}
