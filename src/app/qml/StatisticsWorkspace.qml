// The statistics page of the main window: the statistics workspace under the page header with
// its notifications bell; the tempo poster is shared through the notes' share anchor (a saved
// copy or the file on the clipboard).
import QtQuick
import Vesko.Controls
import Vesko.Statistics
import Vesko.App

StatisticsWorkspaceView {
    id: workspace
    objectName: "StatisticsWorkspace"
    readonly property string workspaceTitle: "Статистика"
    header: Component {
        WorkspaceHeader {
            title: workspace.workspaceTitle
            inset: 28
            NotificationsButton { page: workspace.page }
        }
    }
    shareAnchor: Component {
        ShareAnchor {
            items: workspace.tempo.shareURL.toString() === "" ? [] : [workspace.tempo.shareURL]
            requested: workspace.tempo.sharingRequested
            onRequestedChanged: workspace.tempo.sharingRequested = requested
        }
    }
}
