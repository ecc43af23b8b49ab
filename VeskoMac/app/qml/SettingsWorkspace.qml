// The "Настройки" page: the section list in three groups (230 wide) beside the chosen section's
// title and content. The page model holds the section, the aliases and the lock; while a
// dictation is busy nothing but the notice at the bottom responds.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations
import Vesko.App

Rectangle {
    id: page
    objectName: "SettingsWorkspace"
    readonly property string workspaceTitle: "Настройки"
    required property SettingsWorkspaceModel workspace
    color: Theme.workspaceBackground

    Component.onCompleted: workspace.pageShown()
    Component.onDestruction: workspace.pageHidden()

    RowLayout {
        anchors.fill: parent
        spacing: 0
        enabled: !page.workspace.locked

        ColumnLayout {
            Layout.preferredWidth: 230
            Layout.maximumWidth: 230
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 0
            WorkspaceHeader { Layout.fillWidth: true; title: page.workspaceTitle; inset: 18 }
            ListView {
                id: sectionList
                objectName: "settingsSections"
                Layout.fillWidth: true
                Layout.fillHeight: true
                leftMargin: 16
                rightMargin: 16
                topMargin: 18
                bottomMargin: 24
                clip: true
                spacing: 4
                boundsBehavior: Flickable.StopAtBounds
                model: page.workspace.sections
                section.property: "group"
                section.delegate: Text {
                    required property string section
                    width: ListView.view.width - 32
                    topPadding: section === "Приложение" ? 0 : 20
                    leftPadding: 12
                    rightPadding: 12
                    bottomPadding: 6
                    text: section
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryInk
                }
                delegate: SettingsNavigationButton {
                    required property string title
                    required property bool current // "selected" would shadow the button's own
                    required property string identifier
                    objectName: identifier
                    width: ListView.view.width - 32
                    text: title
                    selected: current
                    onClicked: page.workspace.select(title)
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.cardBorder
            opacity: 0.55
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            WorkspaceHeader {
                objectName: "settingsSectionTitle"
                Layout.fillWidth: true
                title: page.workspace.selectedSection
                inset: 28
            }
            SectionView {
                id: detail
                Layout.fillWidth: true
                Layout.fillHeight: true
                key: page.workspace.selectedSection
                component: sectionPage
            }
        }
    }

    Component {
        id: sectionPage
        Flickable {
            objectName: "settingsSectionScroll"
            contentHeight: column.implicitHeight + 18 + 28
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: column
                y: 18 + 8
                width: Math.min(840, parent.width - 56)
                x: Math.max(28, (parent.width - width) / 2)
                spacing: 24
                Loader {
                    width: column.width
                    sourceComponent: {
                        switch (page.workspace.content) {
                        case "dictation": return dictation
                        case "appearance": return appearance
                        case "account": return account
                        case "audio": return audio
                        case "conversations": return conversations
                        case "notifications": return notifications
                        case "updates": return updates
                        case "help": return help
                        default: return placeholder
                        }
                    }
                }
            }
        }
    }
    Component {
        id: dictation
        SettingsDictationSection { section: page.workspace.dictation }
    }
    Component {
        id: appearance
        SettingsAppearanceSection { workspace: page.workspace }
    }
    Component {
        id: account
        SettingsAccountSection { workspace: page.workspace }
    }
    Component {
        id: conversations
        ConversationSettingsPage { settings: page.workspace.conversations }
    }
    Component {
        id: audio
        SettingsAudioSection { section: page.workspace.audio }
    }
    Component {
        id: notifications
        SettingsNotificationsSection { section: page.workspace.notifications }
    }
    Component {
        id: updates
        SettingsUpdatesSection { section: page.workspace.updates }
    }
    Component {
        id: help
        SettingsHelpSection { workspace: page.workspace }
    }
    Component {
        id: placeholder
        SettingsPlaceholderSection { title: page.workspace.selectedSection }
    }

    SettingsBusyNotice {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        workspace: page.workspace
    }
}
