// The body of a workspace that has not been built yet: its symbol and its name, centred.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls

Item {
    id: body
    required property string name
    required property string symbol
    Column {
        anchors.centerIn: parent
        spacing: 12
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 40; symbol: body.symbol; color: Theme.mutedInk }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Раздел «" + body.name + "» пока пуст"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 15
            color: Theme.secondaryInk
        }
    }
}
