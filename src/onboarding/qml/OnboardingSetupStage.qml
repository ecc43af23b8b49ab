// Setup: the microphone and accessibility rows, the hotkey row, the main button that asks for
// the next permission or goes to the practice, and "Настрою позже".
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Onboarding

ColumnLayout {
    id: stage
    required property OnboardingModel model
    spacing: 12

    OnboardingStageHeading {
        Layout.fillWidth: true
        title: stage.model.setupTitle
        subtitle: "Зажми клавишу, скажи мысль и отпусти: текст встанет туда, где мигает курсор."
    }

    // A Wayland session: where the hotkey works, and the desktop's own shortcut where offered.
    Column {
        Layout.fillWidth: true
        visible: stage.model.hotkeySessionNotice.length > 0
        spacing: 8
        Text {
            objectName: "hotkeySessionNotice"
            width: parent.width
            text: stage.model.hotkeySessionNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            // The onboarding keeps its own light paper in a dark desktop: its palette, not the theme's.
            color: BetaPalette.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BetaQuietButton {
            objectName: "desktopShortcutButton"
            leftPadding: 0
            readonly property QtObject offer: stage.model.desktopShortcut
            visible: !!offer && offer.offered
            text: offer ? offer.actionTitle : ""
            enabled: !!offer && !offer.busy
            onClicked: offer.toggle()
        }
    }

    OnboardingCard {
        Layout.fillWidth: true

        PermissionRow {
            objectName: "microphoneRow"
            number: 1
            title: "Микрофон"
            subtitle: stage.model.microphoneSubtitle
            done: stage.model.hasMicrophonePermission
        }
        Rectangle { x: 56; width: parent.width - 56; height: 1; color: Qt.rgba(0, 0, 0, 0.08) }
        PermissionRow {
            objectName: "accessibilityRow"
            number: 2
            title: stage.model.accessibilityTitle
            subtitle: stage.model.accessibilitySubtitle
            done: stage.model.hasAccessibilityPermission
            showsHint: stage.model.showsToggleHint
        }
        Rectangle { x: 56; width: parent.width - 56; height: 1; color: Qt.rgba(0, 0, 0, 0.08) }
        Item {
            width: parent.width
            height: 52
            Rectangle {
                id: disc
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 26; height: 26; radius: 13
                color: BetaPalette.line
                SymbolIcon { anchors.centerIn: parent; width: 11; height: 11; symbol: "keyboard"; color: BetaPalette.muted }
            }
            Text {
                id: hotkeyLabel
                objectName: "hotkeyLabel"
                anchors.left: disc.right
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                // The key's name beside it stays whole: this label takes a second line first.
                width: Math.max(0, Math.min(implicitWidth, parent.width - x - 10 - hotkeyRow.width - hotkeyRow.anchors.rightMargin))
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: "Клавиша диктовки"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: BetaPalette.ink
            }
            Row {
                id: hotkeyRow
                objectName: "hotkeyRow"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                readonly property var recorder: stage.model.recorder
                // What the label's shortest form leaves of the row, 10 px apart from it.
                readonly property real room: parent.width - anchors.rightMargin - (hotkeyLabel.x + 70 + 10)
                Text {
                    objectName: "hotkeyName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, parent.room - (change.visible ? change.width + parent.spacing : 0)))
                    elide: Text.ElideRight
                    text: parent.recorder && parent.recorder.isRecording ? "Ждём клавишу…" : stage.model.hotkeyText
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: parent.recorder && parent.recorder.isRecording ? BetaPalette.green : BetaPalette.ink
                }
                ActionButton {
                    id: change
                    visible: parent.recorder !== null
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.recorder && parent.recorder.isRecording ? "Отмена" : "Изменить"
                    Accessible.name: parent.recorder && parent.recorder.isRecording ? "Отмена"
                                                                                     : "Изменить клавишу диктовки: " + stage.model.hotkeyText
                    onClicked: parent.recorder.isRecording ? parent.recorder.stopRecording() : parent.recorder.startRecording()
                }
            }
        }
        Text {
            visible: text.length > 0
            x: 56
            width: parent.width - 72
            bottomPadding: 10
            text: stage.model.recorder ? stage.model.recorder.rejection : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: BetaPalette.brick
        }
    }

    BetaPrimaryButton {
        objectName: "setupButton"
        Layout.fillWidth: true
        Layout.topMargin: 6
        text: stage.model.setupButtonTitle
        onClicked: stage.model.advanceSetup()
    }
    BetaQuietButton {
        objectName: "skipButton"
        Layout.fillWidth: true
        text: "Настрою позже"
        onClicked: stage.model.completeOnboarding()
    }

    component PermissionRow: Item {
        id: row
        required property int number
        required property string title
        required property string subtitle
        required property bool done
        property bool showsHint: false
        width: parent ? parent.width : 0
        implicitHeight: Math.max(26, texts.implicitHeight) + 24
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + ". " + row.subtitle

        OnboardingStepBadge {
            id: badge
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            number: row.number
            done: row.done
        }
        Column {
            id: texts
            anchors.left: badge.right
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            OnboardingStepText {
                width: parent.width
                title: row.title
                subtitle: row.subtitle
                done: row.done
            }
            OnboardingToggleHint { visible: row.showsHint }
        }
    }
}
