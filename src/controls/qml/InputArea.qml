// The multi-line text editor of every view: the field's ink, placeholder and selection, on the
// same rounded box unless `boxed` is false (a card or a scroll view then draws it). Return
// starts a new line; sheets submit with Ctrl+Return.
//
//   InputArea { placeholderText: "Опиши проблему или идею"; text: report.message
//               onTextChanged: if (text !== report.message) report.message = text }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.TextArea {
    id: area
    property bool boxed: true
    property real radius: 8
    property bool showsFocusRing: boxed
    /// The focus look follows the keyboard focus, however it came; a gallery may set it.
    property bool focusShown: activeFocus
    property bool hoverShown: hovered

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 10
    hoverEnabled: true
    // A disabled field is no Tab stop, and a screen reader hears it as not focusable.
    activeFocusOnTab: enabled
    Accessible.focusable: enabled
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: 13
    color: Theme.primaryInk
    placeholderTextColor: Theme.secondaryInk
    selectionColor: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.35)
    selectedTextColor: Theme.primaryInk
    opacity: enabled ? 1 : 0.45
    Accessible.name: placeholderText
    // Tab moves on, as in every field of a form; the text takes no tab characters.
    Keys.onTabPressed: (event) => { const next = area.nextItemInFocusChain(true); if (next) next.forceActiveFocus(Qt.TabFocusReason) }
    Keys.onBacktabPressed: (event) => { const back = area.nextItemInFocusChain(false); if (back) back.forceActiveFocus(Qt.BacktabFocusReason) }

    Text {
        id: placeholder
        x: area.leftPadding
        y: area.topPadding
        width: area.width - area.leftPadding - area.rightPadding
        text: area.placeholderText
        textFormat: Text.PlainText
        font: area.font
        color: area.placeholderTextColor
        wrapMode: Text.Wrap
        visible: !area.length && !area.preeditText
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: area.boxed ? 64 : 0
        visible: area.boxed
        radius: area.radius
        color: Theme.dark ? Theme.controlFill : Theme.raisedFill
        border.width: 1
        border.color: Theme.cardBorder
        FocusRing { control: area; shapeRadius: area.radius; outset: 3; enabled: area.showsFocusRing }
    }
}
