import QtQuick
import Vesko.Controls

// The frame both prompt cards share: 18 points inside, corners of 20, a hairline of the ink.
Rectangle {
    id: frame
    required property AcquisitionCardPalette colors
    default property alias content: stack.data
    implicitHeight: stack.implicitHeight + 36
    radius: 20
    color: colors.fill
    border.width: 1
    border.color: Qt.rgba(colors.ink.r, colors.ink.g, colors.ink.b, 0.12)
    clip: true

    Column {
        id: stack
        x: 18
        y: 18
        width: frame.width - 36
        spacing: 14
    }
}
