// The one-line progress of a summary being rebuilt: a phrase naming the stage, changing every
// 6 s, and the run's mm:ss clock. Invisible copies of every phrase keep the row's size while
// the phrase changes. Assistive technologies read one element, "Готовим итоги", valued the clock.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    required property date started
    property bool showsSpinner: false
    property font font: Qt.font({ pixelSize: 12 })
    property color color: Theme.secondaryInk
    readonly property alias phrase: clock.phrase
    readonly property alias clockText: clock.clock

    objectName: "conversation-summary-progress"
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(24, row.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: "Готовим итоги"
    Accessible.description: clock.clock

    ConversationSummaryProgressClock {
        id: clock
        started: root.started
    }

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        readonly property real phraseRoom: Math.max(0, root.width - clockText.width - spacing
                                                       - (spinner.visible ? spinner.width + spacing : 0))

        Spinner {
            id: spinner
            visible: root.showsSpinner
            running: visible
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Item {
            id: phrases
            anchors.verticalCenter: parent.verticalCenter
            readonly property real widest: {
                let w = 0
                for (let i = 0; i < copies.count; ++i)
                    w = Math.max(w, copies.itemAt(i) ? copies.itemAt(i).implicitWidth : 0)
                return w
            }
            width: root.width > 0 ? Math.min(widest, row.phraseRoom) : widest
            height: {
                let h = current.height
                for (let i = 0; i < copies.count; ++i)
                    h = Math.max(h, copies.itemAt(i) ? copies.itemAt(i).height : 0)
                return h
            }
            Repeater {
                id: copies
                model: clock.phrases
                Text {
                    required property string modelData
                    anchors.verticalCenter: parent.verticalCenter
                    width: phrases.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font: root.font
                    opacity: 0
                    Accessible.ignored: true
                }
            }
            Text {
                id: current
                objectName: "phrase"
                anchors.verticalCenter: parent.verticalCenter
                width: phrases.width
                text: clock.phrase
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font: root.font
                color: root.color
                Accessible.ignored: true
            }
        }
        Text {
            id: clockText
            objectName: "clock"
            anchors.verticalCenter: parent.verticalCenter
            // Every digit as wide as the widest, so the row keeps its width as the seconds run.
            width: Math.max(implicitWidth, digits.advanceWidth)
            text: clock.clock
            textFormat: Text.PlainText
            font: root.font
            color: root.color
            Accessible.ignored: true
            TextMetrics {
                id: digits
                font: root.font
                text: clock.clock.replace(/[0-9]/g, "8")
            }
        }
    }
}
