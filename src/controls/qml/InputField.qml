// The one-line text field of every view: 13 px text in the primary ink, the placeholder in the
// secondary ink, a green selection, on a rounded box (white on light, the control fill on dark,
// a hairline border) with the focus ring outset 3 while it has the keyboard focus. A caller
// that draws its own box sets `boxed: false` (or its own `background`) and keeps the rest.
// Return emits `accepted()` as every text field does; sheets submit from it.
//
//   InputField { placeholderText: "Имя"; text: profile.firstName; onTextEdited: profile.firstName = text }
//   InputField { boxed: false; font.pixelSize: 16; onAccepted: model.submit() }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.TextField {
    id: field
    property bool boxed: true
    property real radius: 8
    property bool showsFocusRing: boxed
    /// The focus look follows the keyboard focus, however it came; a gallery may set it.
    property bool focusShown: activeFocus
    property bool hoverShown: hovered

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    leftPadding: boxed ? 10 : 0
    rightPadding: boxed ? 10 : 0
    topPadding: boxed ? 6 : 2
    bottomPadding: boxed ? 6 : 2
    hoverEnabled: true
    // A disabled field is no Tab stop, and a screen reader hears it as not focusable.
    activeFocusOnTab: enabled
    Accessible.focusable: enabled
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 13
    color: Theme.primaryInk
    placeholderTextColor: Theme.secondaryInk
    selectionColor: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.35)
    selectedTextColor: Theme.primaryInk
    opacity: enabled ? 1 : 0.45
    Accessible.name: placeholderText

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        text: field.placeholderText
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: field.verticalAlignment
        horizontalAlignment: field.horizontalAlignment
        elide: Text.ElideRight
        visible: !field.length && !field.preeditText
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: field.boxed ? 32 : 0
        visible: field.boxed
        radius: field.radius
        color: Theme.dark ? Theme.controlFill : Theme.raisedFill
        border.width: 1
        border.color: Theme.cardBorder
        FocusRing { control: field; shapeRadius: field.radius; outset: 3; enabled: field.showsFocusRing }
    }
}
