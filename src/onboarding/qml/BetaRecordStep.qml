// The try-it record step over the guest preview: heading, the artwork when compact, the sample
// phrase, the error and availability notices, then the controls the preview's state chooses,
// the consent row and the skip button.
//
//   BetaRecordStep { preview: m; compact: true; consent: view.previewConsent;
//                    onConsentToggled: on => view.previewConsent = on; onShowAuth: ... }
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import Vesko.Preview

Column {
    id: step
    required property BetaPreviewModel preview
    property bool compact: false
    property bool consent: false
    property bool isSignedIn: false
    // The skip button is shown by the window instead (a bar along its bottom edge).
    property bool skipElsewhere: false
    readonly property string skipTitle: isSignedIn ? "Пропустить пробу, подключить клавиатуру" : "Пропустить пробу и войти"
    // The height the skip button takes in the step, whether it shows here or not.
    readonly property real skipRoom: 44 + 12
    signal consentToggled(bool on)
    signal showAuth()

    readonly property bool consentSettled: !preview.needsConsent || consent
    readonly property bool readyToRecord: consentSettled && preview.availability === "available"
    readonly property bool occupied: preview.isRecording || preview.isBusy
    readonly property bool keptRecording: preview.hasKeptRecording
    spacing: 18

    BetaStepHeading {
        width: step.width
        number: "1"
        label: "Пробуем голос"
        title: "Скажи по\u2011своему"
        titleSize: 36
    }
    BetaRecordingArtwork {
        visible: step.compact
        width: step.width
        recording: step.preview.isRecording
        busy: step.preview.isBusy
        level: step.preview.level
        elapsed: step.preview.elapsed
        ready: step.preview.availability === "available"
    }
    Column {
        width: step.width
        spacing: 8
        Text {
            width: parent.width
            text: "«Давай перенесём встречу на завтра, на три. Материалы пришлю заранее.»"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: BetaPalette.ink
        }
        Text {
            width: parent.width
            text: "Или любая твоя мысль. До 30 секунд."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            color: BetaPalette.muted
        }
    }
    BetaNotice {
        objectName: "errorNotice"
        visible: step.preview.errorText !== ""
        width: step.width
        title: "Давай попробуем ещё раз"
        message: step.preview.errorText
        isError: true
    }
    Row {
        objectName: "checkingAvailability"
        visible: !step.occupied && step.preview.availability === "checking"
        spacing: 10
        Spinner { width: 22; height: 22; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Проверяем доступность пробы…"
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: BetaPalette.muted
        }
    }
    Column {
        visible: !step.occupied && step.preview.availability === "unavailable" && step.preview.availabilityMessage !== ""
        width: step.width
        spacing: 8
        BetaNotice {
            objectName: "unavailableNotice"
            width: parent.width
            title: "Проба пока недоступна"
            message: step.preview.availabilityMessage
        }
        BetaQuietButton {
            objectName: "recheck"
            width: parent.width
            height: Math.max(44, implicitHeight)
            font.pixelSize: 15
            text: "Проверить ещё раз"
            onClicked: step.preview.checkAvailability()
        }
    }
    Column {
        objectName: "recordActions"
        width: step.width
        topPadding: 4
        spacing: 12
        Column {
            objectName: "recordControls"
            width: parent.width
            spacing: 4
            BetaPrimaryButton {
                objectName: "done"
                visible: step.preview.isRecording
                width: parent.width
                text: "Готово"
                onClicked: step.preview.stopRecording()
            }
            BetaQuietButton {
                objectName: "discard"
                visible: step.preview.isRecording
                width: parent.width
                height: Math.max(44, implicitHeight)
                font.pixelSize: 15
                text: "Отменить запись"
                onClicked: step.preview.discardRecording()
            }
            BetaQuietButton {
                objectName: "cancelProcessing"
                visible: !step.preview.isRecording && step.preview.isBusy
                width: parent.width
                height: Math.max(44, implicitHeight)
                font.pixelSize: 15
                text: "Отменить обработку"
                onClicked: step.preview.cancelActivity()
            }
            BetaPrimaryButton {
                objectName: "retry"
                visible: !step.occupied && step.keptRecording
                enabled: step.readyToRecord
                width: parent.width
                text: "Повторить обработку"
                onClicked: step.preview.continueProcessing(step.consent)
            }
            BetaPrimaryButton {
                objectName: "record"
                visible: !step.occupied
                enabled: step.readyToRecord
                width: parent.width
                text: step.keptRecording ? "Записать заново" : "Начать запись"
                onClicked: step.preview.startRecording(step.consent)
            }
        }
        BetaConsentRow {
            objectName: "consentRow"
            visible: !step.occupied && step.preview.needsConsent
            width: parent.width
            isOn: step.consent
            consentURL: step.preview.consentURL
            onToggled: on => step.consentToggled(on)
        }
        BetaQuietButton {
            objectName: "skipPreview"
            visible: !step.occupied && !step.skipElsewhere
            width: parent.width
            height: Math.max(44, implicitHeight)
            font.pixelSize: 15
            text: step.skipTitle
            onClicked: step.showAuth()
        }
    }
}
