// The conversations tab: the conversations page over the window's workspace model, or, where
// the application has no conversations engine, its title row and an empty body.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App
import Vesko.Conversations

Rectangle {
    id: page
    objectName: "ConversationsWorkspace"
    readonly property string workspaceTitle: "Разговоры"
    property ConversationsWorkspaceModel workspace: null
    /// The signed-in user's dictionary manager, for corrections the dialogue offers to remember.
    property QtObject dictionary: null
    /// How far down from the top the main window's summary notice reaches; 0 while none shows.
    property real noticeClearance: 0

    color: Theme.workspaceBackground
    Loader {
        anchors.fill: parent
        active: page.workspace !== null
        sourceComponent: ConversationsPage { workspace: page.workspace; dictionary: page.dictionary; noticeClearance: page.noticeClearance }
    }
    Loader {
        anchors.fill: parent
        active: page.workspace === null
        sourceComponent: ColumnLayout {
            spacing: 0
            WorkspaceHeader { Layout.fillWidth: true; title: page.workspaceTitle }
            WorkspacePlaceholder { Layout.fillWidth: true; Layout.fillHeight: true; name: "Разговоры"; symbol: "bubble.left.and.bubble.right" }
        }
    }
}
