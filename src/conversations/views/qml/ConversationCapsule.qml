// The one-row capsule of conversation capture in the idle pill's place: a recording being
// prepared, a compact recording (with its countdown or sound problem), the call offer, the
// discarded notice or the notice that offers were turned off. 44 high on the panel surface.
import QtQuick
import Vesko.Controls
import Vesko.Overlay
import Vesko.Conversations

Item {
    id: root
    required property ConversationRecordingStatus status
    readonly property int content: status.capsuleContent
    implicitWidth: row.implicitWidth + 10
    implicitHeight: 44
    width: implicitWidth
    height: implicitHeight
    visible: content !== ConversationRecordingStatus.None

    // The capsule's lines are what a screen reader says of it: the offer's call, the notices.
    component Title: Text { textFormat: Text.PlainText; color: CapsulePalette.ink; font: CapsulePalette.labelFont; Accessible.role: Accessible.StaticText; Accessible.name: text }
    component Sub: Text { textFormat: Text.PlainText; color: CapsulePalette.muted; font.pixelSize: 11; Accessible.role: Accessible.StaticText; Accessible.name: text }
    component DotFrame: Item {
        property bool pulsing: false
        width: 24
        height: 34
        LiveDot { anchors.centerIn: parent; pulsing: parent.pulsing }
    }
    component TwoLines: Column {
        property alias first: line1.text
        property alias second: line2.text
        property real maxWidth: 250
        property real after: 8
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        spacing: 1
        rightPadding: after
        Title { id: line1; width: Math.min(implicitWidth, parent.maxWidth); elide: Text.ElideMiddle }
        Sub { id: line2; width: Math.min(implicitWidth, parent.maxWidth); elide: Text.ElideMiddle }
    }

    PanelSurface { anchors.fill: parent; radius: 22 }

    Row {
        id: row
        objectName: "capsuleRow"
        x: 5
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        // Preparing.
        Row {
            visible: root.content === ConversationRecordingStatus.Preparing
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 8
            spacing: 8
            CapsuleSpinner { anchors.verticalCenter: parent.verticalCenter; reduceMotion: Theme.reduceMotion }
            Title { anchors.verticalCenter: parent.verticalCenter; text: "Готовим запись…" }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                rightPadding: 10
                text: root.status.preparingClock
                textFormat: Text.PlainText
                color: CapsulePalette.muted
                font.pixelSize: 12
            }
        }

        // Compact recording: normal, problem or ending.
        Row {
            objectName: "recordingRow"
            visible: root.content === ConversationRecordingStatus.Recording
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            readonly property int warning: root.status.warning
            DotFrame { pulsing: true }
            Title {
                visible: parent.warning === ConversationRecordingStatus.None
                anchors.verticalCenter: parent.verticalCenter
                text: "Разговор"
            }
            Title {
                visible: parent.warning === ConversationRecordingStatus.None
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                rightPadding: 6
                text: root.status.elapsedText
                color: CapsulePalette.muted
            }
            Title {
                visible: parent.warning === ConversationRecordingStatus.Problem
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 6
                text: root.status.problemTitle
            }
            PrimaryButton {
                visible: parent.warning === ConversationRecordingStatus.Problem && root.status.canRestartCallAudio
                anchors.verticalCenter: parent.verticalCenter
                text: "Перезапустить звук"
                buttonHeight: 34
                cornerRadius: 17
                onClicked: root.status.restartCallAudio()
            }
            Title {
                visible: parent.warning === ConversationRecordingStatus.Ending
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 6
                text: root.status.endReason
            }
            PrimaryButton {
                visible: parent.warning === ConversationRecordingStatus.Ending
                anchors.verticalCenter: parent.verticalCenter
                text: "Писать дальше"
                buttonHeight: 34
                cornerRadius: 17
                onClicked: root.status.continueRecording()
            }
            PanelIconButton {
                visible: parent.warning === ConversationRecordingStatus.None
                symbol: "flag"; title: "Отметить момент (Ctrl+Alt+M)"; role: "ghost"
                onActivated: root.status.addMark()
            }
            PanelIconButton {
                visible: parent.warning !== ConversationRecordingStatus.Ending
                symbol: "arrow.up.left.and.arrow.down.right"; title: "Развернуть панель"; role: "ghost"
                onActivated: root.status.expand()
            }
            PanelIconButton {
                visible: parent.warning !== ConversationRecordingStatus.Ending
                symbol: "stop.fill"; title: "Завершить запись (Ctrl+Alt+R)"; role: "cancel"
                onActivated: root.status.stopRecording()
            }
            PanelIconButton {
                visible: parent.warning === ConversationRecordingStatus.Ending
                symbol: "stop.fill"; title: "Завершить сейчас"; role: "cancel"
                deadline: visible ? root.status.endsAtDate : undefined
                duration: 10
                onActivated: root.status.stopRecording()
            }
        }

        // The call offer.
        Row {
            objectName: "offerRow"
            visible: root.content === ConversationRecordingStatus.Offer
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            DotFrame {}
            TwoLines { first: root.status.offerDescription; second: root.status.offerQuestion; maxWidth: 250 }
            PanelIconButton { symbol: "nosign"; title: root.status.ignoreTitle; role: "ghost"; onActivated: root.status.ignoreOffer() }
            PanelIconButton { symbol: "xmark"; title: "Не сейчас"; role: "cancel"; onActivated: root.status.dismissOffer() }
            PrimaryButton {
                anchors.verticalCenter: parent.verticalCenter
                text: "Записать"
                buttonHeight: 34
                cornerRadius: 17
                onClicked: root.status.recordOffer()
            }
        }

        // The recording was discarded.
        Row {
            visible: root.content === ConversationRecordingStatus.Discarded
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Item {
                width: 24
                height: 34
                SymbolIcon { anchors.centerIn: parent; width: 13; height: 13; symbol: "waveform.slash"; color: CapsulePalette.muted }
            }
            TwoLines { first: root.status.discardedText; second: "Проверь микрофон в настройках, если это ошибка"; maxWidth: 330; after: 10 }
        }

        // Offers were turned off.
        Row {
            visible: root.content === ConversationRecordingStatus.OffersOff
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            DotFrame {}
            TwoLines { first: "Больше не предлагаю записать звонок"; second: "Включить снова можно в настройках разговоров"; maxWidth: 270 }
            PanelIconButton { symbol: "xmark"; title: "Понятно"; role: "cancel"; onActivated: root.status.hideOffersTurnedOff() }
            PrimaryButton {
                anchors.verticalCenter: parent.verticalCenter
                text: "Вернуть"
                buttonHeight: 34
                cornerRadius: 17
                onClicked: root.status.restoreOffers()
            }
        }
    }
}
