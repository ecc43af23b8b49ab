// A popup button showing the current choice; a click opens the searchable list below it.
// It owns no selection: choosing emits `chosen(value)`, which the caller writes.
//
//   SettingsPicker { title: "Язык диктовки"; options: [{value: "ru", title: "Русский"}]
//                    selection: model.language; missingSelectionTitle: "Не выбрано"
//                    onChosen: (value) => model.language = value }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings

T.AbstractButton {
    id: picker
    // Read as a combo box named by its row, its choice as the description.
    readonly property bool readsAsComboBox: true
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (picker.enabled) { if (picker.checkable) picker.toggle(); picker.clicked() }
    property string title
    property var options: []
    property var selection
    property string missingSelectionTitle: "Не выбрано"
    readonly property string currentTitle: SettingsKit.currentTitle(options, selection, missingSelectionTitle)
    readonly property bool shown: popover.opened
    // The width that shows the longest choice whole; a row gives the picker at least this.
    readonly property real fittingWidth: {
        let widest = metrics.advanceWidth(missingSelectionTitle)
        for (const option of options)
            widest = Math.max(widest, metrics.advanceWidth(option.title))
        return Math.ceil(widest) + 12 + 9 + leftPadding + rightPadding
    }
    signal chosen(var value)

    implicitWidth: Math.max(200, fittingWidth)
    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    font.pixelSize: 13
    Accessible.role: Accessible.ComboBox
    Accessible.name: title
    Accessible.description: currentTitle

    onClicked: popover.opened ? popover.close() : popover.open()

    contentItem: Row {
        spacing: 8
        Text {
            objectName: "pickerTitle"
            width: picker.availableWidth - chevron.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: picker.currentTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: picker.font
            color: Theme.primaryInk
        }
        SymbolIcon {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.up.chevron.down"
            width: 9
            height: 9
            color: Theme.primaryInk
        }
    }
    background: Rectangle {
        radius: 8
        color: Theme.controlFill
        opacity: picker.down ? 0.75 : 1
        FocusRing { control: picker; shapeRadius: 8; outset: 3 }
    }

    FontMetrics {
        id: metrics
        font: picker.font
    }

    PickerPopover {
        id: popover
        objectName: "pickerPopover"
        anchor: picker
        options: picker.options
        selection: picker.selection
        onChosen: (value) => { close(); picker.chosen(value) }
    }
}
