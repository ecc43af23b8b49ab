// The switch of every view: a 32 by 18 capsule, green when on, the control fill with a hairline
// when off, a white knob; the focus ring outset 3. It owns no state: it shows `isOn`, the
// caller's value, and a flip only emits `flipped(wanted)`, which the caller writes through its
// owner (a refused write leaves the switch as the owner says). Space and Return flip it.
//
//   ToggleSwitch { isOn: model.pasteSound; Accessible.name: "Звук вставки"; onFlipped: (on) => model.pasteSound = on }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.Switch {
    id: toggle
    property color tint: Theme.accentGreen
    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus
    signal flipped(bool wanted)

    implicitWidth: 32
    implicitHeight: 18
    padding: 0
    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    opacity: enabled ? 1 : 0.45
    /// The owner's value; `checked` shows it.
    property bool isOn: false
    checked: isOn
    // The owner's value is the truth: flip back and ask the owner.
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => toggle.isOn)
        toggle.flipped(wanted)
    }
    // Said outright: the template's own flags reach a screen reader only once they change.
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (toggle.enabled) toggle.flipped(!toggle.checked)
    Accessible.onPressAction: if (toggle.enabled) toggle.flipped(!toggle.checked)

    indicator: Rectangle {
        width: toggle.width
        height: toggle.height
        radius: height / 2
        color: toggle.checked ? toggle.tint : Theme.controlFill
        border.width: toggle.checked ? 0 : 1
        border.color: Theme.cardBorder
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.primaryFill
            opacity: toggle.down ? 0.08 : 0
        }
        FocusRing { control: toggle; shapeRadius: height / 2; outset: 3 }
    }
    contentItem: Item {}
}
