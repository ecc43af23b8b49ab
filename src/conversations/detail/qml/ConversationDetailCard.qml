// The detail card: its children in a column 10 px apart, padded 18 px, on the card fill with a
// faint inner edge, corner radius 14.
import QtQuick
import Vesko.Controls
import QtQuick.Layouts

Rectangle {
    id: card
    default property alias content: column.data
    implicitHeight: column.implicitHeight + 36
    radius: 14
    color: ConversationPalette.cardFill
    border.width: 1
    border.color: Qt.rgba(ConversationPalette.primary.r, ConversationPalette.primary.g, ConversationPalette.primary.b, 0.07)
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 18
        spacing: 10
    }
}
