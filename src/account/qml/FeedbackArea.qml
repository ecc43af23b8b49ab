import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: area
    required property var content
    spacing: 4
    Layout.fillWidth: true

    Text {
        objectName: "mac-auth-error"
        visible: area.content.feedbackError !== ""
        text: "⚠ " + area.content.feedbackError
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: AuthColors.error
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.name: area.content.feedbackError
    }
    Text {
        visible: area.content.feedbackInfo !== ""
        text: area.content.feedbackInfo
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: AuthColors.muted
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
