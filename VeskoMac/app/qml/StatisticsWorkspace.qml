// The statistics page of the main window: the statistics workspace under the page header; the
// tempo poster is shared through the notes' share anchor (a saved copy or the file on the
// clipboard).
import QtQuick
import Vesko.Controls
import Vesko.Notes
import Vesko.Statistics
import Vesko.App

MacStatisticsWorkspace {
    id: page
    objectName: "StatisticsWorkspace"
    readonly property string workspaceTitle: "Статистика"
    header: Component { WorkspaceHeader { title: page.workspaceTitle; inset: 28 } }
    shareAnchor: Component {
        MacShareAnchor {
            items: page.tempo.shareURL.toString() === "" ? [] : [page.tempo.shareURL]
            requested: page.tempo.sharingRequested
            onRequestedChanged: page.tempo.sharingRequested = requested
        }
    }
}
