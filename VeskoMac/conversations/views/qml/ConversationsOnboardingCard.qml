// The first-run card of the detail pane: what conversations do, the three things set up once
// (microphone, the voices of the other side, the recognition pack) and the two ways to start.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations

Flickable {
    id: card
    objectName: "conversations-onboarding"
    required property ConversationsWorkspaceModel workspace
    contentHeight: column.implicitHeight + 80
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ColumnLayout {
        id: column
        x: Math.max(32, (card.width - 560) / 2)
        y: 40
        width: Math.min(560, card.width - 64)
        spacing: 22
        ColumnLayout {
            spacing: 8
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Записывай звонки и встречи"
                font.pixelSize: 26
                font.bold: true
                color: Theme.primaryInk
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                lineHeight: 1.15
                text: "Vesko запишет тебя и собеседников, разложит реплики по голосам и соберёт итоги с задачами. Звук не покидает этот компьютер."
                font.pixelSize: 18
                color: Theme.secondaryInk
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: steps.implicitHeight + 16
            radius: 14
            color: Theme.raisedFill
            border.color: Theme.cardBorder
            border.width: 0.6
            ColumnLayout {
                id: steps
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 8
                spacing: 0
                Text { Layout.leftMargin: 16; Layout.topMargin: 4; Layout.bottomMargin: 4; text: "Один раз настроить"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk }
                Repeater {
                    model: [
                        { title: "Микрофон", detail: "Уже разрешён", done: true, button: "" },
                        { title: "Голоса собеседников", detail: "Разрешено: Vesko записывает звук звонка напрямую, даже в наушниках", done: true, button: "" },
                        { title: "Распознавание и определение голосов", detail: card.workspace.packDetail, done: card.workspace.engine.assetsReady, button: card.workspace.packButton }
                    ]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        spacing: 12
                        Rectangle {
                            width: 22; height: 22; radius: 11
                            color: modelData.done ? Theme.accentGreen : "transparent"
                            border.width: modelData.done ? 0 : 1.5
                            border.color: Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.5)
                            SymbolIcon { visible: modelData.done; anchors.centerIn: parent; width: 10; height: 10; symbol: "checkmark"; color: "white" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { text: modelData.title; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.primaryInk }
                            Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: modelData.detail; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryInk }
                        }
                        ProgressBar {
                            visible: modelData.button === "" && card.workspace.engine.isPreparingAssets && modelData.title === "Распознавание и определение голосов"
                            Layout.preferredWidth: 80
                            value: card.workspace.engine.assetProgress
                        }
                        ActionButton { visible: modelData.button !== ""; text: modelData.button; onClicked: card.workspace.prepareAssets() }
                    }
                }
            }
        }
        RowLayout {
            spacing: 10
            ActionButton { text: "Записать разговор"; symbol: "mic"; primary: true; enabled: card.workspace.recordButtonEnabled; onClicked: card.workspace.startRecording() }
            ActionButton { text: "Открыть файл…"; onClicked: card.workspace.openAudioFile() }
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Или просто начни звонок — Vesko сам предложит записать."
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
    }
}
