// An explanatory note, or an error note in destructiveInk. No padding of its own.
import QtQuick
import Vesko.Controls

Text {
    property bool error: false
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: error ? Theme.destructiveInk : Theme.secondaryInk
}
