// A workspace's title row, 64 high: the title in the title font, then the caller's controls.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls

Item {
    id: header
    required property string title
    property real inset: 24
    default property alias actions: trailing.data
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: header.inset
        anchors.rightMargin: header.inset
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.titleFont
            color: Theme.primaryInk
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item { Layout.minimumWidth: 8 }
        Row { id: trailing; spacing: 6 }
    }
}
