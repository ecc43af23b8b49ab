// Practice: a first real dictation into a field of this window. The status line follows the
// recording, the recognition and the field; the first words burst confetti once.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Onboarding

ColumnLayout {
    id: stage
    required property OnboardingModel model
    spacing: 12

    Component.onCompleted: stage.model.focusPracticeField()
    Connections {
        target: stage.model
        function onPracticeFocusRequested() { field.forceActiveFocus() }
    }

    OnboardingStageHeading {
        Layout.fillWidth: true
        title: "Попробуй\nпрямо здесь."
        subtitle: stage.model.practiceSubtitle
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 120
        radius: 12
        color: BetaPalette.card
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? BetaPalette.green : Qt.rgba(0, 0, 0, 0.1)

        ScrollView {
            anchors.fill: parent
            anchors.margins: 10
            InputArea {
                id: field
                objectName: "practiceField"
                text: stage.model.practiceText
                onTextChanged: stage.model.practiceText = text
                onActiveFocusChanged: stage.model.practiceFocused = activeFocus
                font.pixelSize: 15
                color: BetaPalette.ink
                textFormat: TextEdit.PlainText
                boxed: false
                padding: 0
                Accessible.name: "Поле для пробной диктовки"
            }
        }
        OnboardingKeyCap {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            label: stage.model.hotkeyText
            pressed: stage.model.isRecording
        }
        OnboardingConfetti {
            objectName: "confetti"
            anchors.centerIn: parent
            width: parent.width
            height: parent.height
            trigger: stage.model.burst
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        readonly property color tone: stage.model.practiceStatusTone === OnboardingModel.Success ? BetaPalette.green
            : stage.model.practiceStatusTone === OnboardingModel.Warning ? BetaPalette.brick : BetaPalette.muted
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            width: 14; height: 14
            symbol: stage.model.practiceStatusSymbol
            color: parent.tone
        }
        Text {
            id: status
            objectName: "practiceStatus"
            Layout.fillWidth: true
            text: stage.model.practiceStatusText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            font.weight: stage.model.hasPracticeText ? Font.DemiBold : Font.Normal
            color: parent.tone
            // A screen reader hears how the practice goes, the missed insertion included.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Behavior on text {
                SequentialAnimation {
                    NumberAnimation { target: status; property: "opacity"; to: 0; duration: 100; easing.type: Easing.OutQuad }
                    PropertyAction {}
                    NumberAnimation { target: status; property: "opacity"; to: 1; duration: 100; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    BetaPrimaryButton {
        objectName: "practiceNext"
        Layout.fillWidth: true
        Layout.topMargin: 6
        text: "Дальше"
        onClicked: stage.model.stage = OnboardingModel.Tour
    }
    BetaQuietButton {
        Layout.fillWidth: true
        text: "Назад"
        onClicked: stage.model.setStage(OnboardingModel.Setup)
    }
}
