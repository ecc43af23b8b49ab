// The reasons offered under a summary rated down, as chips in a row, or in a column when the
// row does not fit. Clicking a chip reports its raw value, also when it is already chosen.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    /// The stored reason's raw value, or "".
    property string selected: ""
    property color tint: Theme.accentInk
    signal choose(string raw)

    readonly property bool fitsRow: row.implicitWidth <= width || width <= 0
    implicitWidth: row.implicitWidth
    implicitHeight: fitsRow ? row.implicitHeight : column.implicitHeight

    ConversationFeedbackReasonsModel {
        id: reasons
        selected: root.selected
    }

    component Chip: Rectangle {
        id: chip
        required property string raw
        required property string title
        required property bool chosen
        objectName: "reason-" + raw
        implicitWidth: label.implicitWidth + 20
        implicitHeight: Math.max(28, label.implicitHeight + 8)
        radius: 10
        color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, chosen ? 0.16 : 0.05)
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.selected: chosen
        Accessible.onPressAction: root.choose(raw)
        Text {
            id: label
            anchors.centerIn: parent
            text: chip.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: chip.chosen ? root.tint : Theme.secondaryInk
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.choose(chip.raw)
        }
    }

    Row {
        id: row
        spacing: 6
        visible: root.fitsRow
        Repeater { model: reasons; Chip {} }
    }
    Column {
        id: column
        spacing: 6
        visible: !root.fitsRow
        Repeater { model: reasons; Chip {} }
    }
}
