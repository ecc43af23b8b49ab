// The help for someone not signed in: the settings' help section in a window of its own, on
// the workspace background. Signed in, the help command opens the settings' section instead.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vesko.Controls
import Vesko.App

Window {
    id: root
    required property QtObject appModel
    required property MainWindowModel windowModel

    title: "Справка Vesko"
    width: 700
    height: 740
    minimumWidth: 520
    minimumHeight: 500
    color: Theme.workspaceBackground

    Shortcut {
        sequences: ["F1", "Ctrl+?"]
        context: Qt.WindowShortcut
        onActivated: root.appModel.requestHelp()
    }
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: root.close()
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        Column {
            x: 28
            y: 28
            width: Math.min(scroll.availableWidth - 56, 716 - 56)
            spacing: 24
            bottomPadding: 56

            Text {
                text: "Справка"
                textFormat: Text.PlainText
                font: Theme.titleFont
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SettingsHelpSection {
                width: parent.width
                workspace: root.windowModel.settings
            }
        }
    }
}
