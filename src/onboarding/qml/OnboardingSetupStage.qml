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
        // The label, and beside it the key's name and "Изменить"; a name too long for the row
        // goes under the label, wrapping there: it is never cut.
        Item {
            id: hotkeyItem
            width: parent.width
            readonly property real textLeft: disc.x + disc.width + 14
            readonly property real room: width - textLeft - 12
            readonly property bool stacked: hotkeyLabel.implicitWidth + 10 + hotkeyRow.natural > room
            height: stacked ? Math.max(52, 12 + hotkeyLabel.height + 6 + hotkeyRow.height + 12) : 52
            Rectangle {
                id: disc
                x: 16
                y: hotkeyItem.stacked ? hotkeyLabel.y + (hotkeyLabel.height - height) / 2 : (parent.height - height) / 2
                width: 26; height: 26; radius: 13
                color: BetaPalette.line
                SymbolIcon { anchors.centerIn: parent; width: 11; height: 11; symbol: "keyboard"; color: BetaPalette.muted }
            }
            Text {
                id: hotkeyLabel
                objectName: "hotkeyLabel"
                x: hotkeyItem.textLeft
                y: hotkeyItem.stacked ? 12 : (parent.height - height) / 2
                width: Math.min(implicitWidth, hotkeyItem.room)
                wrapMode: Text.WordWrap
                text: "Клавиша диктовки"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: BetaPalette.ink
            }
            Row {
                id: hotkeyRow
                objectName: "hotkeyRow"
                x: hotkeyItem.stacked ? hotkeyItem.textLeft : parent.width - 12 - width
                y: hotkeyItem.stacked ? hotkeyLabel.y + hotkeyLabel.height + 6 : (parent.height - height) / 2
                spacing: 8
                readonly property var recorder: stage.model.recorder
                readonly property real natural: hotkeyName.implicitWidth + (change.visible ? spacing + change.implicitWidth : 0)
                Text {
                    id: hotkeyName
                    objectName: "hotkeyName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(40, hotkeyItem.room - (change.visible ? change.width + parent.spacing : 0)))
                    wrapMode: Text.WordWrap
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
