// The first-run card of the detail pane: what conversations do, the three things set up once
// (the microphone, the voices of the other side, the recognition pack) with their state and the
// button that settles each, and the two ways to start. It asks for nothing by itself: the pack
// downloads and the permission is asked only when their buttons are pressed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Conversations

Flickable {
    id: card
    objectName: "conversations-onboarding"
    required property ConversationsWorkspaceModel workspace
    readonly property ConversationPermissions permissions: workspace.permissions
    contentHeight: Math.max(height, column.implicitHeight + 80)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    // On the next turn: reading the pack changes the page, and the card appears while the
    // page's detail binding is being evaluated.
    Component.onCompleted: Qt.callLater(workspace.onboardingShown)

    // One step of the set-up list: its mark, title and detail, and its control.
    component StepRow: RowLayout {
        id: step
        property string title
        property string detail
        property bool done
        default property alias control: controlSlot.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 22; implicitHeight: 22; radius: 11
            color: step.done ? Theme.accentGreen : "transparent"
            border.width: step.done ? 0 : 1.5
            border.color: Qt.rgba(Theme.secondaryInk.r, Theme.secondaryInk.g, Theme.secondaryInk.b, 0.5)
            SymbolIcon { visible: step.done; anchors.centerIn: parent; width: 10; height: 10; symbol: "checkmark"; color: "white" }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // Read by screen readers: the detail is the step's state.
            Text {
                Layout.fillWidth: true; text: step.title; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.primaryInk
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            Text {
                Layout.fillWidth: true; wrapMode: Text.Wrap; text: step.detail; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryInk
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
        }
        Item {
            id: controlSlot
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
    component StepDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 50
        implicitHeight: 1
        color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)
    }

    ColumnLayout {
        id: column
        width: Math.min(560, card.width - 96)
        x: (card.width - width) / 2
        y: Math.max(40, (card.height - implicitHeight) / 2)
        spacing: 22

        ConversationArtwork { Layout.alignment: Qt.AlignHCenter; name: "ConversationLibraryArtwork"; artworkWidth: 220; artworkHeight: 220 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Записывай звонки и встречи"
                font.pixelSize: 26
                font.bold: true
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: font.pixelSize * 1.2 + 3
                text: "Vesko запишет тебя и собеседников, разложит реплики по голосам и соберёт итоги с задачами. Звук не покидает этот компьютер."
                font.pixelSize: 18
                color: Theme.secondaryInk
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: steps.implicitHeight
            radius: 14
            color: Theme.cardBackground
            border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)
            border.width: 1
            ColumnLayout {
                id: steps
                width: parent.width
                spacing: 0
                Text {
                    Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.topMargin: 12; Layout.bottomMargin: 4
                    text: "Один раз настроить"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.secondaryInk
                }
                StepRow {
                    objectName: "onboarding-microphone"
                    title: "Микрофон"
                    detail: card.permissions.microphoneDetail
                    done: card.permissions.microphoneAuthorized
                }
                StepDivider {}
                StepRow {
                    objectName: "onboarding-call-audio"
                    title: "Голоса собеседников"
                    detail: card.permissions.callAudioCardDetail
                    done: card.permissions.callAudioGranted
                    ActionButton {
                        visible: card.permissions.callAudioButton !== ""
                        text: card.permissions.callAudioButton
                        onClicked: card.permissions.pressCallAudioButton()
                    }
                }
                StepDivider {}
                StepRow {
                    objectName: "onboarding-pack"
                    title: "Распознавание и определение голосов"
                    detail: card.workspace.packDetail
                    done: card.workspace.engine.assetsReady
                    ProgressTrack {
                        visible: card.workspace.engine.isPreparingAssets
                        width: 80
                        from: 0
                        to: 1
                        indeterminate: card.workspace.packProgress < 0
                        value: Math.max(0, card.workspace.packProgress)
                    }
                    ActionButton {
                        visible: card.workspace.packButton !== ""
                        text: card.workspace.packButton
                        onClicked: card.workspace.prepareAssets()
                    }
                }
            }
        }
        RowLayout {
            spacing: 10
            ActionButton {
                objectName: "onboarding-record"
                text: "Записать разговор"
                symbol: "mic"
                primary: true
                enabled: card.workspace.onboardingActionsEnabled
                onClicked: card.workspace.startRecording()
            }
            ActionButton {
                objectName: "onboarding-open"
                text: "Открыть файл…"
                enabled: card.workspace.onboardingActionsEnabled
                onClicked: card.workspace.openAudioFile()
            }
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
