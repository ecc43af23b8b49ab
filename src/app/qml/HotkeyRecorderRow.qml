// "Сочетание клавиш": the current hotkey, "Изменить" to record a new one (the recorder listens
// to the keyboard until a key is accepted or Esc), and the reset while it is not the default.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings

SettingsRow {
    id: row
    required property var recorder
    // Shown over the keys while a dictation records or is processed.
    property string busyTooltip
    title: "Сочетание клавиш"
    detail: recorder.detail
    controlWidth: 220
    control: Row {
        // The row widens to show the key's name whole.
        readonly property real fittingWidth: implicitWidth
        spacing: 10
        layoutDirection: Qt.RightToLeft
        HoverHandler { id: busyHover }
        HoverTip { text: row.busyTooltip; shown: busyHover.hovered && row.busyTooltip.length > 0 }
        Text {
            visible: row.recorder.isRecording
            anchors.verticalCenter: parent.verticalCenter
            text: "Ждём клавишу…"
            font.pixelSize: 12
            color: Theme.accentInk
        }
        ActionButton {
            visible: row.recorder.isRecording
            text: "Отмена"
            onClicked: row.recorder.stopRecording()
        }
        SymbolButton {
            visible: !row.recorder.isRecording && !row.recorder.isDefault
            width: 24
            height: 32
            symbol: "arrow.counterclockwise"
            symbolSize: 12
            color: Theme.secondaryInk
            Accessible.name: "Сбросить сочетание клавиш"
            HoverTip { text: "Сбросить сочетание клавиш" }
            onClicked: row.recorder.resetToDefault()
        }
        ActionButton {
            objectName: "changeHotkey"
            visible: !row.recorder.isRecording
            text: "Изменить"
            Accessible.name: "Изменить сочетание клавиш: " + row.recorder.displayText
            onClicked: row.recorder.startRecording()
        }
        Rectangle {
            visible: !row.recorder.isRecording
            width: keyRow.implicitWidth + 18
            height: 32
            radius: 7
            color: row.recorder.saved ? Theme.accentSoft : Theme.controlFill
            border.width: row.recorder.saved ? 1.5 : 0
            border.color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.7)
            scale: row.recorder.saved && !Theme.reduceMotion ? 1.04 : 1
            Behavior on scale { NumberAnimation { duration: 160 } }
            Accessible.role: Accessible.StaticText
            Accessible.name: "Сочетание клавиш"
            Accessible.description: row.recorder.displayText
            Row {
                id: keyRow
                anchors.centerIn: parent
                spacing: 5
                SymbolIcon {
                    visible: row.recorder.saved
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "checkmark"
                    width: 11
                    height: 11
                    color: Theme.accentInk
                }
                Text {
                    objectName: "hotkeyText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.recorder.displayText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 11
                    color: Theme.primaryInk
                }
            }
        }
    }
}
