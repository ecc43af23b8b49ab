// The main window's view of a running conversation: the clock with the mark and finish
// buttons, the title, whether the microphone and the other side are heard, a countdown or
// sound banner, and the live dialogue as the live pass writes it.
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationMotion
import Vesko.Conversations

Item {
    id: root
    required property ConversationRecordingStatus status
    readonly property color stopRed: Qt.rgba(200 / 255, 68 / 255, 58 / 255, 1)
    readonly property int motion: Theme.reduceMotion ? 0 : 1

    component SourceCell: Rectangle {
        id: cell
        property string title
        property string detail
        property bool heard
        property color tint
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: texts.implicitHeight + 18
        radius: 12
        color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.7)
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: cell.heard ? cell.tint : Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.4)
                Behavior on color { ColorAnimation { duration: 250 * root.motion; easing.type: Easing.InOutQuad } }
            }
            Column {
                id: texts
                spacing: 2
                Text {
                    text: cell.title
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: cell.heard ? cell.tint : Theme.secondaryInk
                    Behavior on color { ColorAnimation { duration: 250 * root.motion; easing.type: Easing.InOutQuad } }
                }
                Text { text: cell.heard ? cell.detail : "Не слышно"; font.pixelSize: 12; color: Theme.secondaryInk }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        anchors.bottomMargin: 20
        spacing: 16

        // Header: the clock and the two actions (the hint goes when the row is narrow).
        RowLayout {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            spacing: 10
            LiveDot { pulsing: true }
            Text { text: "Запись"; color: Theme.primaryInk; font.pixelSize: 15; font.weight: Font.DemiBold }
            Text {
                objectName: "liveClock"
                text: root.status.elapsedText
                textFormat: Text.PlainText
                color: Theme.secondaryInk
                font.pixelSize: 15
            }
            Item { Layout.fillWidth: true }
            ActionButton {
                id: markButton
                objectName: "markButton"
                readonly property bool showsHint: header.width > 520
                symbol: "flag"
                text: root.status.markTitle + (showsHint ? "   Ctrl+Alt+M" : "")
                HoverTip { text: "Отметить момент · Ctrl+Alt+M"; delay: 800 }
                onClicked: root.status.addMark()
            }
            ActionButton {
                objectName: "finishButton"
                symbol: "stop.fill"
                text: "Завершить"
                HoverTip { text: "Завершить запись · Ctrl+Alt+R"; delay: 800 }
                onClicked: root.status.stopRecording()
            }
        }
        Shortcut {
            sequence: "Ctrl+Alt+M"
            onActivated: root.status.addMark()
        }

        ConversationMorphTitle {
            Layout.fillWidth: true
            title: root.status.title
            font: Qt.font({ pixelSize: 26, weight: Font.Bold })
        }

        RowLayout {
            Layout.maximumWidth: 560
            Layout.fillWidth: true
            spacing: 10
            SourceCell { objectName: "micCell"; title: "Я"; detail: "Микрофон"; heard: root.status.micHeard; tint: Theme.accentGreen }
            SourceCell {
                objectName: "callCell"
                title: "Собеседники"
                detail: root.status.callDetail
                heard: root.status.callHeard
                tint: root.status.hearsCall ? ConversationPalette.speakerColor(2) : Theme.secondaryInk
            }
        }

        // The countdown or the sound problem.
        Rectangle {
            id: banner
            objectName: "banner"
            readonly property int warning: root.status.warning
            visible: warning !== ConversationRecordingStatus.None
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            implicitHeight: bannerRow.implicitHeight + 22
            radius: 12
            color: Qt.rgba(Theme.warmOrange.r, Theme.warmOrange.g, Theme.warmOrange.b, 0.14)
            opacity: visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 350 * root.motion } }
            RowLayout {
                id: bannerRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: banner.warning === ConversationRecordingStatus.Ending ? root.status.endReason : root.status.problemTitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.primaryInk
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: banner.warning === ConversationRecordingStatus.Ending ? root.status.countdownText : root.status.problemDetail
                        wrapMode: Text.Wrap
                        color: Theme.secondaryInk
                        font.pixelSize: 13
                    }
                }
                ActionButton {
                    visible: banner.warning === ConversationRecordingStatus.Ending
                    primary: true
                    text: "Писать дальше"
                    onClicked: root.status.continueRecording()
                }
                ActionButton {
                    visible: banner.warning === ConversationRecordingStatus.Problem && root.status.canRestartCallAudio
                    primary: true
                    text: "Перезапустить"
                    onClicked: root.status.restartCallAudio()
                }
            }
        }

        Row {
            spacing: 6
            SymbolIcon {
                visible: root.status.livePreviewPaused
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                symbol: "pause.circle"
                color: Theme.secondaryInk
            }
            Text {
                objectName: "note"
                text: root.status.livePreviewPaused ? "Живой текст на паузе — запись идёт. Весь текст появится после остановки"
                                                    : "Текст и голоса уточнятся после записи"
                color: Theme.secondaryInk
                font.pixelSize: 13
            }
        }

        ListView {
            id: transcript
            objectName: "liveTranscript"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 14
            model: root.status.turns
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }
            onCountChanged: if (count > 0) Qt.callLater(positionViewAtEnd)

            header: Row {
                visible: transcript.count === 0
                height: visible ? implicitHeight : 0
                topPadding: 6
                spacing: 10
                ConversationEyes { objectName: "eyes"; anchors.verticalCenter: parent.verticalCenter; size: 16; ink: Theme.primaryInk }
                Text { text: "Слушаю. Текст появится через несколько секунд"; color: Theme.secondaryInk; font.pixelSize: 14 }
            }
            // A new row rises 8 px into place while it sharpens and fades in; one that goes
            // fades out.
            add: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "enter"; from: 0; to: 1; duration: 450; easing.type: Easing.OutCubic }
            }
            remove: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "opacity"; to: 0; duration: 200 }
            }
            delegate: Column {
                id: liveRow
                property real enter: 1
                opacity: enter
                transform: Translate { y: 8 * (1 - liveRow.enter) }
                required property string speakers
                required property string clock
                required property string text
                required property int colorIndex
                width: transcript.width - 12
                spacing: 3
                readonly property bool entering: enter < 1
                readonly property color headerInk: colorIndex >= 0 ? ConversationPalette.speakerColor(colorIndex) : Theme.secondaryInk
                Text {
                    id: rowHeader
                    width: parent.width
                    text: parent.speakers + " · " + parent.clock
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    // While the row enters, a blurred copy sharpens in its place.
                    color: liveRow.entering ? "transparent" : liveRow.headerInk
                    ConversationBlurredText {
                        visible: liveRow.entering
                        width: parent.width
                        height: implicitHeight
                        text: rowHeader.text
                        font: rowHeader.font
                        color: liveRow.headerInk
                        radius: 4 * (1 - liveRow.enter)
                        Accessible.ignored: true
                    }
                }
                TextEdit {
                    id: rowBody
                    width: parent.width
                    text: parent.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: liveRow.entering ? "transparent" : Theme.primaryInk
                    font.pixelSize: 18
                    ConversationBlurredText {
                        visible: liveRow.entering
                        width: parent.width
                        height: implicitHeight
                        wrap: true
                        text: rowBody.text
                        font: rowBody.font
                        color: Theme.primaryInk
                        radius: 4 * (1 - liveRow.enter)
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
