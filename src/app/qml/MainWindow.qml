// The main window: the sidebar (logo and toggle, the six tabs, the pending recordings, the
// feedback and invitation entries) beside the selected tab's workspace, the bottom notice,
// the summary notice, the microphone picker, the iPhone offer and the window's keys (Ctrl+F,
// Ctrl+, Ctrl+Q, Ctrl+W, F1). Everything it decides comes from MainWindowModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Vesko.Controls
import Vesko.Notes
import Vesko.App
import Vesko.ConversationEditing
import Vesko.Engagement

Window {
    id: root
    required property AppModel appModel
    required property MainWindowModel windowModel
    readonly property bool expanded: windowModel.sidebarExpanded
    readonly property Item workspace: section.current

    title: "Vesko"
    width: 1220
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    color: Theme.workspaceBackground

    // A closed window stays in the taskbar minimized; its work stops as if it were hidden.
    readonly property bool shown: visibility !== Window.Hidden && visibility !== Window.Minimized
    onShownChanged: windowModel.setShown(shown)
    Component.onCompleted: windowModel.setShown(shown)

    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        onActivated: root.windowModel.searchCommand()
    }
    Shortcut {
        sequences: ["F1", "Ctrl+?"]
        context: Qt.WindowShortcut
        onActivated: root.appModel.requestHelp()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: root.appModel.requestTrayAction(AppModel.OpenSettings)
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: root.windowModel.quit()
    }
    // Closed like the title bar's button: to the tray, or minimised when it stays in the taskbar.
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.WindowShortcut
        onActivated: root.close()
    }
    Shortcut {
        sequence: "Ctrl+Meta+S"
        context: Qt.WindowShortcut
        onActivated: root.windowModel.toggleSidebar()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                id: sidebar
                objectName: "sidebar"
                Layout.fillHeight: true
                property real columnWidth: root.windowModel.sidebarWidth
                Layout.preferredWidth: columnWidth
                color: Qt.rgba(Theme.cardBackground.r, Theme.cardBackground.g, Theme.cardBackground.b, 0.55)
                onHeightChanged: root.windowModel.sidebarHeight = height
                Behavior on columnWidth {
                    NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.InOutQuad }
                }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    anchors.bottomMargin: 22
                    spacing: 6

                    Item {
                        z: 1
                        Layout.fillWidth: true
                        Layout.preferredHeight: 64
                        SidebarLogo {
                            visible: root.expanded
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            floorDepth: root.windowModel.floorDepth
                        }
                        // Placed by x, not by swapped anchors: for a moment both the right and
                        // the centre anchor would hold, and Qt would then size the button to fit
                        // both and keep that width.
                        SidebarToggle {
                            windowModel: root.windowModel
                            anchors.verticalCenter: parent.verticalCenter
                            x: root.expanded ? parent.width - width - 12 : (parent.width - width) / 2
                        }
                    }

                    Repeater {
                        model: root.windowModel.tabs
                        delegate: SidebarItem {
                            required property int tab
                            required property string title
                            required property string symbol
                            required property string identifier
                            Layout.fillWidth: true
                            appModel: root.appModel
                            trashCount: root.windowModel.trashCount
                            tabValue: tab
                            tabTitle: title
                            tabSymbol: symbol
                            objectName: identifier
                            expanded: root.expanded
                        }
                    }

                    Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }

                    SidebarRetries {
                        Layout.fillWidth: true
                        visible: root.windowModel.retriesShown
                        retries: root.windowModel.retries
                        expanded: root.expanded
                    }
                    IPhoneSidebarItem {
                        Layout.fillWidth: true
                        visible: root.windowModel.iPhoneEntryShown
                        expanded: root.expanded
                        onOpen: root.windowModel.openIPhoneOffer()
                    }
                    SidebarFeedbackItem {
                        Layout.fillWidth: true
                        visible: root.windowModel.feedbackShown
                        features: root.windowModel.features
                        profile: root.windowModel.profile
                        expanded: root.expanded
                    }
                    SidebarFooter {
                        Layout.fillWidth: true
                        Layout.leftMargin: 2
                        Layout.rightMargin: 2
                        visible: root.expanded
                        onClicked: root.windowModel.openReferrals()
                    }
                    SidebarRailFooter {
                        Layout.fillWidth: true
                        visible: !root.expanded
                        onClicked: root.windowModel.openReferrals()
                    }
                }
            }

            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.cardBorder
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                SectionView {
                    id: section
                    anchors.fill: parent
                    // The key follows the component, so the new page is the one shown.
                    key: component
                    component: pages.component(root.appModel.selectedTab)
                    initialProperties: (component) => pages.propertiesOf(component)
                    // Each page is a panel named after its tab. One that comes from anywhere
                    // but its own sidebar row (a shortcut, a link, a notification) takes the
                    // focus, so a screen reader says it every time: a notice would drown in the
                    // events of the page being built. The row that chose it keeps the focus and
                    // reads "selected".
                    property bool hadPage: false
                    onCurrentChanged: {
                        if (!current)
                            return
                        current.Accessible.role = Accessible.Pane
                        current.Accessible.name = root.appModel.selectedTabTitle
                        current.Accessible.focusable = true
                        const focused = root.activeFocusItem
                        const chosenInSidebar = focused !== null && focused.tabValue === root.appModel.selectedTab
                        if (hadPage && !chosenInSidebar)
                            current.forceActiveFocus(Qt.OtherFocusReason)
                        hadPage = true
                    }
                }

                // Made while it shows: most windows never have a summary to announce. It stands
                // under the workspace's 64-point header row, whose switches and buttons it would
                // otherwise cover.
                Loader {
                    id: summaryNotice
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 18
                    anchors.topMargin: 64 + 8
                    active: root.windowModel.summaryNoticeShown
                    sourceComponent: ConversationSummaryNotice {
                        title: root.windowModel.summaryNoticeTitle
                        updated: root.windowModel.summaryNoticeUpdated
                        onOpen: root.windowModel.openSummary()
                        onDismiss: root.windowModel.dismissSummary()
                    }
                }
                // A conversation's title and speakers move down below the notice while it shows:
                // in a window of the usual width it would stand over them.
                Binding {
                    target: section.current
                    property: "noticeClearance"
                    when: section.current !== null && section.current.objectName === "ConversationsWorkspace"
                    value: summaryNotice.item ? summaryNotice.y + summaryNotice.item.height + 12 : 0
                    restoreMode: Binding.RestoreNone
                }
            }
        }

        NoticeBar {
            Layout.fillWidth: true
            windowModel: root.windowModel
        }
    }

    MicrophonePickerSheet {
        picker: root.windowModel.microphonePicker
    }

    IPhoneOfferSheet {
        id: iPhoneOffer
        offer: root.windowModel.iPhoneOffer
        place: "sidebar"
        onClosed: root.windowModel.iPhoneOfferPresented = false
        Connections {
            target: root.windowModel
            function onIPhoneOfferPresentedChanged() {
                if (root.windowModel.iPhoneOfferPresented)
                    iPhoneOffer.open()
                else
                    iPhoneOffer.close()
            }
        }
    }

    // A page's types load when its tab is first chosen: the first show loads only the page it
    // shows, not the other five. The pages' models never change, so they are given once, when
    // the page is made.
    QtObject {
        id: pages
        property var made: ({})

        function component(tab) {
            if (made[tab] === undefined) {
                const page = pageFor(tab)
                const loaded = Qt.createComponent(page.file)
                if (loaded.status === Component.Error) {
                    console.warn("cannot load", page.file, loaded.errorString())
                    return null
                }
                made[tab] = { component: loaded, properties: page.properties }
            }
            return made[tab].component
        }
        function propertiesOf(component) {
            for (const tab in made) {
                if (made[tab].component === component)
                    return Object.assign({}, made[tab].properties)
            }
            return {}
        }
        function pageFor(tab) {
            const model = root.windowModel
            switch (tab) {
            case AppModel.Dashboard:
                return { file: "StatisticsWorkspace.qml", properties: { page: model.statisticsWorkspace, tempo: model.tempoWorkspace } }
            case AppModel.History:
                return { file: "NotesWorkspace.qml", properties: { search: model.search, workspace: model.notesWorkspace, window: model } }
            case AppModel.Conversations:
                return { file: "ConversationsWorkspace.qml", properties: { workspace: model.conversationsWorkspace, dictionary: model.dictionaryManager } }
            case AppModel.Dictionary:
                return { file: "DictionaryWorkspace.qml", properties: { search: model.search, model: model.dictionary } }
            case AppModel.Trash:
                return { file: "TrashWorkspace.qml", properties: { trash: model.trash } }
            default:
                return { file: "SettingsWorkspace.qml", properties: { workspace: model.settings } }
            }
        }
    }
}
