import QtQuick
import QtQuick.Layouts

RowLayout {
    id: footer
    required property var content
    property string question: ""
    required property string linkTitle
    signal activated()
    spacing: 4
    Layout.fillWidth: true
    Item { Layout.fillWidth: true }
    Text { visible: footer.question !== ""; text: footer.question; font.pixelSize: 14; color: AuthColors.muted }
    LinkButton { content: footer.content; title: footer.linkTitle; onClicked: footer.activated() }
    Item { Layout.fillWidth: true }
}
