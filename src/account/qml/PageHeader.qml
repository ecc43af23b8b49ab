import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: header
    required property string title
    property string subtitle: ""
    spacing: 10
    Layout.fillWidth: true
    Layout.bottomMargin: 8

    Text {
        objectName: "pageHeading"
        text: header.title
        font.pixelSize: 34
        font.bold: true
        font.letterSpacing: -0.6
        color: AuthColors.ink
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        visible: header.subtitle !== ""
        text: header.subtitle
        font.pixelSize: 15
        color: AuthColors.muted
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
