// An entry of the settings section list: accentSoft and medium accentInk text when selected,
// controlFill at 0.65 while hovered or pressed otherwise.
//
//   SettingsNavigationButton { text: "Диктовка"; selected: section === text; onClicked: ... }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: entry
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (entry.enabled) { if (entry.checkable) entry.toggle(); entry.clicked() }
    property string symbol
    property bool selected: false
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    font.pixelSize: 14
    font.weight: selected ? Font.Medium : Font.Normal
    padding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.name: text
    // The shown section is the checked one of a group, as a screen reader says it.
    readonly property int screenReaderRole: Accessible.RadioButton
    Accessible.checked: selected
    // The button's own state too: Qt Quick puts it over the line above as a reader connects.
    checked: selected

    SymbolEffect { id: press; active: entry.down }

    contentItem: ButtonLabel {
        text: entry.text
        symbol: entry.symbol
        color: entry.selected ? Theme.accentInk : Theme.primaryInk
        font: entry.font
        bounces: press.count
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: entry.selected ? Theme.accentSoft : Theme.controlFill
            opacity: entry.selected ? 1 : (entry.hoverShown || entry.down) ? 0.65 : 0
        }
        // Beside the fill, not in it: a faded fill must not fade the ring.
        FocusRing { control: entry; shapeRadius: 9; outset: 0 }
    }
}
