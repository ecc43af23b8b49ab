// The progress bar of every view: a 6 px capsule on the seek track's colour, filled green up to
// the value; an indeterminate one sweeps a green third across (still under reduce motion).
//
//   ProgressTrack { width: 240; value: export.fraction }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.ProgressBar {
    id: bar
    implicitWidth: 200
    implicitHeight: 6
    padding: 0
    Accessible.name: "Загрузка"
    // Read with its value, and heard as it moves.
    onValueChanged: ScreenReaderNotice.valueChanged(bar)

    background: Rectangle {
        radius: height / 2
        color: Theme.seekTrack
    }
    contentItem: Item {
        clip: true
        Rectangle {
            visible: !bar.indeterminate
            width: Math.max(bar.position > 0 ? height : 0, bar.position * parent.width)
            height: parent.height
            radius: height / 2
            color: Theme.accentGreen
        }
        Rectangle {
            id: sweep
            visible: bar.indeterminate
            width: parent.width / 3
            height: parent.height
            radius: height / 2
            color: Theme.accentGreen
            x: Theme.reduceMotion ? parent.width / 3 : 0
            XAnimator on x {
                running: bar.indeterminate && bar.visible && !Theme.reduceMotion
                from: -sweep.width
                to: bar.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
