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

    color: Theme.workspaceBackground
    Loader {
        anchors.fill: parent
        active: page.workspace !== null
        sourceComponent: ConversationsPage { workspace: page.workspace }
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
