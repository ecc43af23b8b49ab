import QtQuick
import Vesko.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    required property bool checked
    required property string caption
    signal toggled(bool value)
    spacing: 10
    Layout.fillWidth: true

    ToggleSwitch {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        isOn: row.checked
        tint: AuthColors.accent
        Accessible.name: captionText.text.replace(/<[^>]*>/g, "")
        onFlipped: (wanted) => row.toggled(wanted)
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
