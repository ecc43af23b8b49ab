// The progress block that replaces the export button while a run is active: the phase text,
// "Отменить" while the run can still be abandoned, the bar and the percentage while building,
// and the elapsed time, redrawn every second.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.AccountArchive

Column {
    id: root
    required property AccountArchiveModel model
    signal cancel()
    spacing: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: root.model.phaseText

    Row {
        width: root.width
        spacing: 10
        Spinner {
            id: spinner
            visible: root.model.phase !== "building"
            running: visible
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "archivePhaseText"
            width: root.width - (spinner.visible ? spinner.width + 10 : 0) - (cancelButton.visible ? cancelButton.width + 18 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: root.model.phaseText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.primaryInk
        }
        ActionButton {
            id: cancelButton
            objectName: "archiveCancel"
            visible: root.model.canCancel
            text: "Отменить"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.cancel()
        }
    }

    ProgressTrack {
        objectName: "archiveProgressBar"
        visible: root.model.phase === "building"
        width: root.width
        from: 0
        to: 1
        value: root.model.fraction
    }

    Item {
        width: root.width
        height: elapsed.implicitHeight
        Text {
            id: elapsed
            objectName: "archiveElapsed"
            visible: root.model.hasStartTime
            property int tick: 0
            text: tick >= 0 ? "Прошло " + root.model.elapsedText() : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryInk
            Timer {
                interval: 1000
                repeat: true
                running: elapsed.visible
                onTriggered: elapsed.tick++
            }
        }
        Text {
            objectName: "archivePercent"
            anchors.right: parent.right
            visible: root.model.phase === "building"
            text: Math.floor(root.model.fraction * 100) + "\u00a0%"
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryInk
        }
    }
}
