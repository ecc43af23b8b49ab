// A moment marked while recording, between the turns: "Отметка · 03:15" and a rule; a click
// plays from there.
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationEditing

Item {
    id: row
    required property real mark
    required property string markText
    signal listen(real mark)

    implicitHeight: label.implicitHeight + 12
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: markText

    Row {
        id: label
        x: 60
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 60
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 12; height: 12
            symbol: "flag.fill"
            color: ConversationPalette.markInk
        }
        Text {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            text: row.markText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: ConversationPalette.markInk
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, label.width - title.width - 20 - 16)
            height: 1
            color: ConversationPalette.markTint
            opacity: 0.35
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.listen(row.mark)
    }
    HoverTip { text: "Слушать с этого момента"; shown: area.containsMouse }
}
