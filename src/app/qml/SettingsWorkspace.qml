// The "Настройки" page: the section list in three groups (230 wide) beside the chosen section's
// title and content. The page model holds the section, the aliases and the lock; while a
// dictation is busy nothing but the notice at the bottom responds.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings
import Vesko.Conversations
import Vesko.Engagement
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
            // One page per content, built the first time it is shown (or while the page is
            // idle) and kept: choosing a section shows its page again instead of building it.
            Item {
                id: detail
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                property bool prebuilt: false

                Repeater {
                    model: [
                        { kind: "dictation", body: dictation },
                        { kind: "conversations", body: conversations },
                        { kind: "audio", body: audio },
                        { kind: "appearance", body: appearance },
                        { kind: "notifications", body: notifications },
                        { kind: "updates", body: updates },
                        { kind: "account", body: account },
                        { kind: "archive", body: archive },
                        { kind: "referrals", body: referrals },
                        { kind: "help", body: help }
                    ]
                    delegate: sectionPage
                }

                // The pages not shown yet are built in the background once the page has come in
                // (the main window's change of workspace takes 0.2 s).
                Timer { interval: 300; running: true; onTriggered: detail.prebuilt = true }
            }
        }
    }

    // A section's scroll view. Shown, it starts at the top and rises 6 points while fading in
    // over 0.2 s (only fades under reduce motion); left, it fades out.
    Component {
        id: sectionPage
        Flickable {
            id: scroll
            required property var modelData
            readonly property bool current: page.workspace.content === modelData.kind
            property bool built: current || detail.prebuilt
            readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]

            objectName: "settingsSectionScroll"
            anchors.fill: parent
            visible: current || leave.running
            contentHeight: column.implicitHeight + 18 + 28
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            transform: Translate { id: rise }

            // "Стиль и шаблоны" scrolls the dictation section to its writing block.
            readonly property bool revealsWriting: modelData.kind === "dictation" && current
                                                   && page.workspace.revealsWriting && loader.status === Loader.Ready
            onRevealsWritingChanged: if (revealsWriting) Qt.callLater(revealWriting)
            Component.onCompleted: if (revealsWriting) Qt.callLater(revealWriting)
            function revealWriting() {
                const block = loader.item ? loader.item.writingBlock : null
                if (block) {
                    const top = block.mapToItem(column, 0, 0).y + column.y - 8
                    contentY = Math.max(0, Math.min(top, contentHeight - height))
                }
                page.workspace.writingRevealed()
            }

            onCurrentChanged: {
                if (current) {
                    built = true
                    leave.stop()
                    contentY = 0
                    enter.restart()
                } else {
                    enter.stop()
                    leave.restart()
                }
            }
            ParallelAnimation {
                id: enter
                NumberAnimation { target: scroll; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: scroll.easeOut }
                NumberAnimation { target: rise; property: "y"; from: Theme.reduceMotion ? 0 : 6; to: 0; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: scroll.easeOut }
            }
            NumberAnimation { id: leave; target: scroll; property: "opacity"; to: 0; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: scroll.easeOut }
            // Tab down the section scrolls it along.
            FocusReveal { flickable: scroll }

            Column {
                id: column
                y: 18 + 8
                width: Math.min(840, parent.width - 56)
                x: Math.max(28, (parent.width - width) / 2)
                spacing: 24
                Loader {
                    id: loader
                    width: column.width
                    active: scroll.built
                    // A page asked for while it is still being built in the background is finished at once.
                    asynchronous: !scroll.current
                    sourceComponent: scroll.modelData.body
                }
                WorkspaceSignature { anchors.right: parent.right; visible: loader.status === Loader.Ready }
            }
        }
    }

    Component {
        id: dictation
        SettingsDictationSection { section: page.workspace.dictation; writing: page.workspace.writing }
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
        id: archive
        SettingsArchiveSection { workspace: page.workspace }
    }
    Component {
        id: referrals
        ReferralsPane { pane: page.workspace.referrals }
    }

    SettingsBusyNotice {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        workspace: page.workspace
    }
}
