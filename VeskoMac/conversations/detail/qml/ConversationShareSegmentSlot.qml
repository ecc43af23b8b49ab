// Stands in for a talk-share segment (Vesko.ConversationPeople, MacShareSegment) until it lands; it takes the same required properties.
import QtQuick
import Vesko.Controls
import Vesko.ConversationDetail

Rectangle {
    id: segment
    required property string recordID
    required property int speaker
    required property int percent
    required property string name
    required property bool named
    required property color tint
    property string pop
    signal activated()
    objectName: "ConversationShareSegmentSlot"
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)
    Text {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: (segment.named ? segment.name : "Кто это?") + " · " + segment.percent + "%"
        color: segment.tint
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    MouseArea { anchors.fill: parent; onClicked: segment.activated() }
}
