// The hairline between two rows of a card, inset 16 like the rows' text.
import QtQuick
import Vesko.Controls

Item {
    width: parent ? parent.width : 0
    implicitHeight: 1
    Rectangle {
        x: 16
        width: parent.width - 32
        height: 1
        color: Theme.cardBorder
        opacity: 0.55
    }
}
