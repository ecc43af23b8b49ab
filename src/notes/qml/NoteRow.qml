// One note of the list: two lines of its recognised text, the time, the device, the lock of a
// device-only note and where the text was inserted; highlighted while selected.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Notes

Item {
    id: row
    required property string noteID
    required property string preview
    required property string timeText
    required property var source
    required property bool deviceOnly
    required property bool selected
    required property var insertion
    signal clicked()
    signal secondaryClicked(point at)
    /// While the list hands this row to another note, its looks change at once.
    property bool settling: false
    /// The list has the keyboard on this note: the focus ring shows.
    property bool focusShown: false

    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.ListItem
    Accessible.name: preview
    Accessible.selected: selected
    // A screen reader's press selects the note, as a click does.
    Accessible.onPressAction: clicked()

    // Selection and hover fade on their own: 0.15 s and 0.12 s, at once under reduced motion.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.75)
        opacity: area.containsMouse && !row.selected ? 1 : 0
        Behavior on opacity { enabled: !Theme.reduceMotion && !row.settling; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }
    Rectangle {
        objectName: "mac-note-selection"
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.12)
        opacity: row.selected ? 1 : 0
        Behavior on opacity { enabled: !Theme.reduceMotion && !row.settling; NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 9
        Text {
            width: parent.width
            text: row.preview
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            lineHeight: 1.25
            font.pixelSize: 14
            color: Theme.primaryInk
        }
        Item {
            width: parent.width
            height: facts.height
            Row {
                id: facts
                spacing: 10
                Text { text: row.timeText; font.pixelSize: 12; color: Theme.secondaryInk; anchors.verticalCenter: parent.verticalCenter }
                NoteDevice { source: row.source; anchors.verticalCenter: parent.verticalCenter }
                SymbolIcon {
                    visible: row.deviceOnly
                    width: 12; height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "lock.shield.fill"
                    color: Theme.accentGreen
                    HoverTip { text: "Конфиденциально · только на этом компьютере"; shown: lockArea.containsMouse }
                    MouseArea { id: lockArea; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
                }
            }
            InsertionBadge {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                insertion: row.insertion
                maximumWidth: Math.max(0, parent.width - facts.width - 10)
            }
        }
    }
    FocusRing { control: row; shapeRadius: 12; outset: 0 }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => mouse.button === Qt.RightButton ? row.secondaryClicked(Qt.point(mouse.x, mouse.y)) : row.clicked()
    }
}
