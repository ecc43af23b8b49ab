// A thin progress track in the kit's colours: the green share of `value` out of 1 on the seek
// track, or, while `indeterminate`, a green segment gliding along it (still under reduced
// motion). Screen readers read it as a progress bar.
//
//   ProgressTrack { width: 90; value: 0.42 }
//   ProgressTrack { width: 90; indeterminate: true }
import QtQuick
import Vesko.Controls

Item {
    id: track
    property real value: 0
    property bool indeterminate: false
    // The range a screen reader reads the value against.
    readonly property real from: 0
    readonly property real to: 1
    implicitWidth: 90
    implicitHeight: 6

    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Загрузка"

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.seekTrack
        clip: true

        Rectangle {
            id: fill
            height: parent.height
            radius: height / 2
            color: Theme.accentGreen
            width: track.indeterminate ? parent.width * 0.3 : parent.width * Math.max(0, Math.min(1, track.value))
            x: track.indeterminate ? (Theme.reduceMotion ? parent.width * 0.35 : glide.position * (parent.width + width) - width) : 0

            QtObject {
                id: glide
                property real position: 0
            }
            NumberAnimation {
                target: glide
                property: "position"
                from: 0
                to: 1
                duration: 1400
                loops: Animation.Infinite
                running: track.indeterminate && !Theme.reduceMotion && track.visible
            }
        }
    }
}
