// The share menu's "Аудиозапись" row: asks for the recording when shown, prepares the M4A on a
// click with its progress in place of the caption, and hands the file to the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

PopoverRow {
    id: row
    required property ConversationDetail detail
    property string title: "Аудиозапись"
    objectName: "mac-share-audio"
    Accessible.name: share.caption
    enabled: share.enabled
    opacity: enabled ? 1 : 0.45
    implicitHeight: Math.max(40, content.implicitHeight + 12)
    HoverTip { text: share.tooltip }

    AudioShareRow {
        id: share
        detail: row.detail
        title: row.title
    }
    Component.onCompleted: share.appear()
    Component.onDestruction: share.disappear()
    onClicked: share.click()

    contentItem: ColumnLayout {
        id: content
        spacing: 3
        MenuLabel {
            title: share.caption
            symbol: "waveform"
            hovered: row.menuRowHovered
        }
        ProgressTrack {
            visible: share.preparing
            Layout.leftMargin: 27
            Layout.fillWidth: true
            from: 0; to: 1
            value: share.progress
        }
        Text {
            visible: !share.preparing && share.note !== ""
            Layout.leftMargin: 27
            Layout.fillWidth: true
            text: share.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondaryInk
        }
    }
}
