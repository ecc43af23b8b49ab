// The floating recording panel's card: 340 wide and dark, the recording's clock, its two
// sources, the live dialogue, a sound warning or the countdown to an automatic finish, and
// the mark and finish buttons. The title row moves the window.
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Overlay
import Vesko.Conversations

Item {
    id: root
    required property ConversationRecordingStatus status
    readonly property color surface: Qt.rgba(31 / 255, 35 / 255, 31 / 255, 0.97)
    readonly property color callBlue: Qt.rgba(157 / 255, 191 / 255, 234 / 255, 1)
    readonly property color finishRed: Qt.rgba(200 / 255, 68 / 255, 58 / 255, 1)
    implicitWidth: 340
    implicitHeight: 600

    component Divider: Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CapsulePalette.border }
    component SourceCard: Rectangle {
        property alias title: cardTitle.text
        property alias tint: cardTitle.color
        property alias detail: cardDetail.text
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 16
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.06)
        Column {
            id: cardColumn
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text { id: cardTitle; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold }
            Text { id: cardDetail; textFormat: Text.PlainText; font.pixelSize: 12; color: CapsulePalette.muted }
        }
    }
    component ControlButton: SymbolButton {
        id: control
        property color fill
        property string hint
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 40
        background: Rectangle { radius: 10; color: control.fill }
        contentItem: Item {
            implicitHeight: 40
            Row {
                anchors.centerIn: parent
                spacing: 5
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; width: 12; height: 12; symbol: control.symbol; color: CapsulePalette.ink }
                Text { anchors.verticalCenter: parent.verticalCenter; text: control.text; textFormat: Text.PlainText; color: CapsulePalette.ink; font.pixelSize: 13; font.weight: Font.DemiBold }
                Text { anchors.verticalCenter: parent.verticalCenter; visible: control.hint !== ""; text: control.hint; textFormat: Text.PlainText; color: CapsulePalette.muted; font.pixelSize: 10 }
            }
        }
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 16
        color: root.surface
        border.width: 1
        border.color: CapsulePalette.border

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            // Header: title row and the two sources.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 12

                Item {
                    Layout.fillWidth: true
                    implicitHeight: 30
                    RowLayout {
                        anchors.fill: parent
                        spacing: 8
                        LiveDot { pulsing: true }
                        Text { text: "Запись"; color: CapsulePalette.ink; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text {
                            objectName: "clock"
                            text: root.status.elapsedText
                            textFormat: Text.PlainText
                            color: CapsulePalette.muted
                            font.pixelSize: 14
                        }
                        Item { Layout.fillWidth: true }
                        PanelIconButton { symbol: "appwindow"; title: "Открыть в Vesko"; role: "ghost"; size: 30; onActivated: root.status.openRunning() }
                        PanelIconButton { symbol: "arrow.down.right.and.arrow.up.left"; title: "Свернуть в капсулу"; role: "ghost"; size: 30; onActivated: root.status.fold() }
                    }
                    // The drag handle leaves the two buttons clickable.
                    MouseArea {
                        objectName: "dragHandle"
                        anchors.fill: parent
                        anchors.rightMargin: 76
                        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                        hoverEnabled: true
                        onPressed: root.Window.window.startSystemMove()
                        Accessible.role: Accessible.Grip
                        Accessible.name: "Переместить окно записи"
                        HoverTip { text: "Потяни, чтобы переместить окно записи"; shown: parent.containsMouse && !parent.pressed; delay: 800 }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    SourceCard { title: "Я"; tint: CapsulePalette.positive; detail: "Микрофон" }
                    SourceCard {
                        objectName: "callCard"
                        title: "Собеседники"
                        tint: root.status.hearsCall ? root.callBlue : CapsulePalette.muted
                        detail: root.status.callDetail
                    }
                }
            }

            Divider {}

            // The live dialogue, following its newest turn.
            ListView {
                id: transcript
                objectName: "transcript"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 14
                topMargin: 16
                bottomMargin: 16
                leftMargin: 16
                rightMargin: 16
                model: root.status.turns
                boundsBehavior: Flickable.StopAtBounds
                Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }
                onCountChanged: if (count > 0) Qt.callLater(positionViewAtEnd)

                header: Column {
                    width: transcript.width - 32
                    bottomPadding: visible && height > 0 ? 14 : 0
                    spacing: 14
                    Row {
                        visible: root.status.livePreviewPaused
                        spacing: 6
                        SymbolIcon { width: 13; height: 13; symbol: "pause.circle"; color: CapsulePalette.muted }
                        Text {
                            width: transcript.width - 32 - 19
                            text: "Живой текст на паузе — запись идёт. Весь текст появится после остановки"
                            wrapMode: Text.Wrap
                            color: CapsulePalette.muted
                            font.pixelSize: 13
                        }
                    }
                    Text {
                        objectName: "placeholder"
                        visible: transcript.count === 0
                        text: "Текст появится через несколько секунд"
                        color: CapsulePalette.muted
                        font.pixelSize: 13
                    }
                }
                delegate: Column {
                    required property string speakers
                    required property string clock
                    required property string text
                    required property int colorIndex
                    width: transcript.width - 32
                    spacing: 3
                    Text {
                        width: parent.width
                        text: parent.speakers + "  ·  " + parent.clock
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: parent.colorIndex >= 0 ? ConversationPalette.speakerColorIn(parent.colorIndex, true) : CapsulePalette.muted
                    }
                    Text {
                        width: parent.width
                        text: parent.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: CapsulePalette.ink
                        font.pixelSize: 14
                        lineHeight: 1.12
                    }
                }
            }

            Divider {}

            // Footer: a sound warning or the countdown, then the controls.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 10

                RowLayout {
                    objectName: "problemRow"
                    visible: root.status.warning === ConversationRecordingStatus.Problem
                    Layout.fillWidth: true
                    spacing: 10
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { text: root.status.problemTitle; color: CapsulePalette.ink; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text { Layout.fillWidth: true; text: root.status.problemDetail; wrapMode: Text.Wrap; color: CapsulePalette.muted; font.pixelSize: 12 }
                    }
                    PrimaryButton {
                        visible: root.status.canRestartCallAudio
                        text: "Перезапустить"
                        buttonHeight: 30
                        cornerRadius: 9
                        onClicked: root.status.restartCallAudio()
                    }
                }

                RowLayout {
                    objectName: "countdownRow"
                    visible: root.status.warning === ConversationRecordingStatus.Ending
                    Layout.fillWidth: true
                    spacing: 10
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { Layout.fillWidth: true; text: root.status.endReason; textFormat: Text.PlainText; elide: Text.ElideRight; color: CapsulePalette.ink; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text { text: root.status.countdownText; color: CapsulePalette.muted; font.pixelSize: 12 }
                    }
                    PrimaryButton {
                        text: "Писать дальше"
                        buttonHeight: 30
                        cornerRadius: 9
                        onClicked: root.status.continueRecording()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    ControlButton { symbol: "flag"; text: "Отметить"; hint: "Ctrl+Alt+M"; fill: CapsulePalette.neutral; onClicked: root.status.addMark() }
                    ControlButton { symbol: "stop.fill"; text: "Завершить"; fill: root.finishRed; onClicked: root.status.stopRecording() }
                }
            }
        }
    }
}
