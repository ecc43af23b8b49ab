import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    required property bool checked
    required property string caption
    signal toggled(bool value)
    spacing: 10
    Layout.fillWidth: true

    Switch {
        Layout.alignment: Qt.AlignTop
        checked: row.checked
        Accessible.name: captionText.text.replace(/<[^>]*>/g, "")
        onToggled: row.toggled(checked)
    }
    Text {
        id: captionText
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: row.caption
        textFormat: Text.StyledText
        linkColor: AuthColors.accent
        font.pixelSize: 13
        color: AuthColors.muted
        wrapMode: Text.WordWrap
        onLinkActivated: (link) => Qt.openUrlExternally(link)
    }
}
