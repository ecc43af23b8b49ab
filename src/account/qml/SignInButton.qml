// The sign-in pages' main button: the welcome flow's primary button with the pages' spinner.
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Onboarding

BetaPrimaryButton {
    id: button
    required property var content
    required property string title
    text: button.title
    Layout.fillWidth: true
    Layout.topMargin: 4
    contentItem: RowLayout {
        spacing: 10
        Item { Layout.fillWidth: true }
        Spinner { visible: button.content.primarySpinner; running: visible; implicitWidth: 20; implicitHeight: 20 }
        Text {
            text: button.title
            textFormat: Text.PlainText
            font: button.font
            color: button.enabled ? "white" : BetaPalette.muted
        }
        Item { Layout.fillWidth: true }
    }
}
