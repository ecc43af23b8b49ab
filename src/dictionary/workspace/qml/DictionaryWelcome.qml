// The dark green welcome panel shown while no word is open. Its colours are fixed, the same in
// light and dark.
import QtQuick
import Vesko.Controls

Rectangle {
    id: welcome
    property real availableWidth: width
    readonly property real artworkWidth: Math.min(190, Math.max(100, 0.28 * availableWidth))

    implicitHeight: Math.max(204, row.implicitHeight + 52)
    radius: 16
    color: Theme.deepGreen

    Row {
        id: row
        x: 26
        width: parent.width - 52
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Column {
            width: row.width - welcome.artworkWidth - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Text {
                width: parent.width
                text: "Слова, которые\nважно услышать"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.roundedFamily
                font.pixelSize: welcome.availableWidth < 500 ? 21 : 24
                font.weight: Font.DemiBold
                color: Qt.rgba(245 / 255, 244 / 255, 241 / 255, 1)
            }
            Text {
                width: parent.width
                text: "Имена, названия и термины.\nVesko запомнит, как пишешь ты."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                lineHeightMode: Text.FixedHeight
                lineHeight: 19
                color: Qt.rgba(198 / 255, 220 / 255, 203 / 255, 1)
            }
        }
        Image {
            width: welcome.artworkWidth
            height: 140
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/vesko/artwork/VeskoDictionaryArtwork.svg"
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: Image.PreserveAspectFit
            Accessible.ignored: true
        }
    }
}
