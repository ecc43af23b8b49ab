// The trash page of the main window: the trashed notes and conversations with their countdown.
import QtQuick
import Vesko.Controls
import Vesko.Notes
import Vesko.App

Rectangle {
    id: page
    objectName: "TrashWorkspace"
    readonly property string workspaceTitle: "Корзина"
    required property TrashModel trash
    color: Theme.workspaceBackground
    Loader {
        anchors.fill: parent
        active: page.trash !== null
        sourceComponent: TrashWorkspaceView { trash: page.trash }
    }
}
