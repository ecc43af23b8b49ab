// The white card of the setup and tour stages: corner radius 14, a hairline border inside.
import QtQuick

Rectangle {
    id: card
    default property alias rows: column.data
    color: BetaPalette.card
    radius: 14
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.08)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: card.width
    }
}
