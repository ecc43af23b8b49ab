// The microphone picker over the main window: the choices (automatic, Bluetooth devices, the
// system's input, other wired devices), the notices, and the footer with the live check, the
// busy notice and "Готово". MicrophonePickerSheetModel holds the state and the rules.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Popup {
    id: sheet
    required property MicrophonePickerSheetModel picker
    objectName: "MicrophonePickerSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 540
    padding: 24
    visible: picker.presented
    closePolicy: Popup.CloseOnEscape
    onClosed: picker.dismiss()
    background: Rectangle { radius: 14; color: Theme.cardBackground; border.color: Theme.cardBorder }

    component Choice: AbstractButton {
        id: choice
        required property string title
        required property bool warning
        required property bool recommended
        required property string subtitle
        required property bool selected
        required property bool showsLevel
        required property var value
        Layout.fillWidth: true
        padding: 16
        hoverEnabled: true
        opacity: enabled ? 1 : 0.5
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.checked: selected
        onClicked: sheet.picker.choose(value)
        background: Rectangle {
            radius: 12
            color: choice.selected ? Theme.accentSoft : (choice.hovered || choice.pressed) ? Theme.controlFill : Theme.raisedFill
            border.width: choice.selected ? 1.5 : 1
            border.color: choice.selected ? Theme.accentGreen : Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.08)
            FocusRing { control: choice; shapeRadius: 12; outset: 2 }
        }
        contentItem: RowLayout {
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 7
                RowLayout {
                    spacing: 8
                    Text {
                        text: choice.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 340
                        font.pixelSize: 15; font.weight: Font.DemiBold
                        color: Theme.primaryInk
                    }
                    SymbolIcon { visible: choice.warning; width: 14; height: 14; symbol: "exclamationmark.triangle.fill"; color: Theme.warmOrange }
                    Text { visible: choice.recommended; text: "Рекомендуется"; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.accentInk }
                }
                Text {
                    Layout.fillWidth: true
                    text: choice.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
                Row {
                    // The level bar: ten segments lit as the level passes each tenth.
                    objectName: "microphoneLevel"
                    visible: choice.showsLevel
                    Layout.topMargin: 1
                    spacing: 3
                    height: 18
                    Repeater {
                        model: 10
                        delegate: Rectangle {
                            required property int index
                            y: 18 - height // bottom-aligned
                            width: 4
                            height: 6 + 1.2 * index
                            radius: 2
                            color: Theme.controlFill
                            Rectangle {
                                anchors.fill: parent
                                radius: 2
                                color: Theme.accentGreen
                                opacity: Math.max(0, Math.min(1, (sheet.picker.level - index / 10) * 10))
                                         * (sheet.picker.probeState === 1 || sheet.picker.probeState === 4 ? 0.4 : 1)
                            }
                        }
                    }
                }
            }
            SymbolIcon {
                Layout.alignment: Qt.AlignVCenter
                width: 19; height: 19
                symbol: choice.selected ? "checkmark.circle.fill" : "circle"
                color: choice.selected ? Theme.accentGreen : Theme.secondaryInk
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Микрофон"; font: Theme.titleFont; color: Theme.primaryInk }
            Item { Layout.fillWidth: true }
            SymbolButton {
                objectName: "microphonePickerClose"
                Layout.preferredWidth: 26; Layout.preferredHeight: 26
                symbol: "xmark"
                color: Theme.secondaryInk
                Accessible.name: "Закрыть выбор микрофона"
                onClicked: sheet.picker.dismiss()
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Выбери источник звука для диктовки."
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Theme.secondaryInk
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(460, list.implicitHeight)
            enabled: !sheet.picker.busy
            contentWidth: availableWidth
            ColumnLayout {
                id: list
                width: scroller.availableWidth
                spacing: 10
                Repeater {
                    model: sheet.picker.choices
                    delegate: Choice {}
                }
                Rectangle {
                    objectName: "microphoneMissing"
                    visible: sheet.picker.selectedDeviceMissing
                    Layout.fillWidth: true
                    implicitHeight: missing.implicitHeight + 32
                    radius: 12
                    color: Theme.destructiveFill
                    ColumnLayout {
                        id: missing
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 6
                        RowLayout {
                            spacing: 6
                            SymbolIcon { width: 14; height: 14; symbol: "exclamationmark.triangle"; color: Theme.primaryInk }
                            Text { text: "Выбранный микрофон недоступен"; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primaryInk }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Подключи его или выбери другой источник звука."
                            wrapMode: Text.WordWrap
                            font.pixelSize: 13
                            color: Theme.secondaryInk
                        }
                    }
                }
                Text {
                    visible: text !== ""
                    Layout.fillWidth: true
                    topPadding: 4; bottomPadding: 4
                    text: sheet.picker.hiddenSelectionNote
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
                AbstractButton {
                    objectName: "microphoneOthers"
                    visible: sheet.picker.otherDevicesLabel !== ""
                    Accessible.name: sheet.picker.otherDevicesLabel
                    readonly property bool screenReaderExpanded: sheet.picker.showOther
                    Layout.topMargin: 6
                    onClicked: sheet.picker.showOther = !sheet.picker.showOther
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon { width: 10; height: 10; symbol: sheet.picker.showOther ? "chevron.down" : "chevron.right"; color: Theme.secondaryInk }
                        Text { text: sheet.picker.otherDevicesLabel; font.pixelSize: 13; color: Theme.secondaryInk }
                    }
                }
                ColumnLayout {
                    visible: sheet.picker.showOther && sheet.picker.otherDevicesLabel !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    spacing: 8
                    Repeater {
                        model: sheet.picker.otherChoices
                        delegate: Choice {}
                    }
                }
                RowLayout {
                    visible: sheet.picker.emptyLabel !== ""
                    Layout.topMargin: 8; Layout.bottomMargin: 8
                    spacing: 6
                    SymbolIcon { width: 13; height: 13; symbol: "mic.slash"; color: Theme.secondaryInk }
                    Text { text: sheet.picker.emptyLabel; font.pixelSize: 13; color: Theme.secondaryInk }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 7
                RowLayout {
                    spacing: 7
                    readonly property bool warning: sheet.picker.probeState >= 4
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        width: 12; height: 12
                        symbol: ["mic", "waveform", "waveform", "checkmark.circle.fill", "exclamationmark.circle.fill", "exclamationmark.circle.fill"][sheet.picker.probeState]
                        color: sheet.picker.probeState === 0 ? Theme.secondaryInk : parent.warning ? Theme.warmOrange : Theme.accentGreen
                    }
                    Text {
                        objectName: "microphoneStatus"
                        Layout.fillWidth: true
                        text: sheet.picker.statusText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: parent.warning ? Theme.warmOrange : Theme.secondaryInk
                    }
                }
                RowLayout {
                    // The compact busy notice: no capsule and no button.
                    objectName: "microphoneBusy"
                    visible: sheet.picker.busy
                    spacing: 10
                    SymbolIcon {
                        width: 13; height: 13
                        symbol: sheet.picker.busyRecording ? "waveform" : "hourglass"
                        color: Theme.warmOrange
                    }
                    Text {
                        Layout.fillWidth: true
                        text: sheet.picker.busyText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.primaryInk
                    }
                }
            }
            ActionButton {
                objectName: "microphoneCheck"
                text: sheet.picker.probeActive ? "Остановить" : "Слушать"
                Accessible.name: sheet.picker.probeActive ? "Остановить проверку микрофона" : "Проверить микрофон"
                enabled: sheet.picker.probeActive || sheet.picker.canProbe
                onClicked: sheet.picker.toggleProbe()
            }
            ActionButton {
                objectName: "microphoneDone"
                primary: true
                text: "Готово"
                font.pixelSize: 14; font.bold: true
                onClicked: sheet.picker.dismiss()
            }
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible
        onActivated: sheet.picker.dismiss()
    }
}
