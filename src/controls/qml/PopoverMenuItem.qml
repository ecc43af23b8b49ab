// A row of a PopoverMenu in the popover-row look: 40 px, 14 px medium, an optional symbol,
// lit with the soft accent (the destructive wash for a destructive row) while the pointer or
// the keyboard is on it; red ink when `destructive`. A screen reader reads its text.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.MenuItem {
    id: row
    property string symbol
    property bool destructive: false
    readonly property bool lit: highlighted || down
    readonly property color ink: destructive ? Theme.destructiveInk : Theme.primaryInk
    /// The focus look follows the keyboard; a gallery may set it.
    property bool focusShown: visualFocus

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 16
    font.pixelSize: 14
    font.weight: Font.Medium
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    Accessible.onPressAction: if (row.enabled) row.triggered()

    SymbolEffect { id: hover; active: row.highlighted }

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
            hovered: row.highlighted
            bounces: hover.count
        }
    }
    background: Rectangle {
        radius: 8
        color: !row.lit ? "transparent" : row.destructive ? Theme.destructiveFill : Theme.accentSoft
    }
}
