// A sheet: a modal card in the middle of the window over the dimmed page, on the card colour
// with 24 px of padding. Escape closes it unless `closesOnEscape` is false (while it is busy);
// opened, it puts the keyboard focus in `firstField` (a field to type in at once), else in
// itself, so Tab starts among its controls; closed, the focus goes back to what had it (every popup does).
// A screen reader calls it `accessibleTitle`, else its heading, else its first line.
//
//   Sheet { id: rename; firstField: name
//       contentItem: ColumnLayout { InputField { id: name; onAccepted: rename.save() } ... } }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Popup {
    id: sheet
    property Item firstField: null
    property bool closesOnEscape: true
    property real radius: 12
    property string accessibleTitle: ""

    parent: T.Overlay.overlay
    modal: true
    focus: true
    padding: 24
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    closePolicy: closesOnEscape ? T.Popup.CloseOnEscape : T.Popup.NoAutoClose
    function focusFirstField() {
        if (firstField && firstField.visible && firstField.enabled)
            firstField.forceActiveFocus(Qt.PopupFocusReason)
    }
    onOpened: focusFirstField()
    // Content loaded as the sheet opens brings its field a moment later.
    onFirstFieldChanged: if (opened) focusFirstField()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        radius: sheet.radius
        color: Theme.cardBackground
        border.color: Theme.cardBorder
        border.width: Theme.dark ? 1 : 0
    }
}
