// A full-width row of a popover or menu, 40 px high, lit with a rounded highlight while
// `highlighted`, pressed, or hovered when `tracksHover`. Its label reads `menuRowHovered`
// (hovered when `tracksHover`, else `highlighted`): a MenuLabel passes it to its icon, and
// the row's symbols bounce once per rising edge of it. A disabled row looks like an enabled one.
//
//   PopoverRow { width: parent.width; text: qsTr("Удалить"); symbol: "trash"; destructive: true }
//   PopoverRow { id: row; contentItem: MenuLabel { title: "…"; symbol: "folder"; hovered: row.menuRowHovered } }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: row
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (row.enabled) { if (row.checkable) row.toggle(); row.clicked() }
    property string symbol
    property bool destructive: false
    property bool highlighted: false
    property bool tracksHover: true
    property bool showsFocusRing: true
    readonly property bool menuRowHovered: tracksHover ? hoverShown : highlighted
    readonly property bool lit: highlighted || (tracksHover && hoverShown) || down
    readonly property color ink: destructive ? Theme.destructiveInk : Theme.primaryInk
    readonly property int hovers: hover.count

    /// The hover and focus looks follow the pointer and the keyboard; a gallery may set them.
    property bool hoverShown: hovered
    property bool focusShown: visualFocus

    hoverEnabled: true
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    font.pixelSize: 14
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 40
    containmentMask: RoundedMask { item: row; radius: 8 }
    Accessible.name: text

    SymbolEffect { id: hover; active: row.menuRowHovered }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        MenuLabel {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            title: row.text
            symbol: row.symbol
            color: row.ink
            font: row.font
            hovered: row.menuRowHovered
            bounces: hover.count
        }
    }
    background: Rectangle {
        radius: 8
        color: !row.lit ? "transparent" : row.destructive ? Theme.destructiveFill : Theme.accentSoft
        FocusRing { control: row; shapeRadius: 8; outset: 0; enabled: row.showsFocusRing }
    }
}
