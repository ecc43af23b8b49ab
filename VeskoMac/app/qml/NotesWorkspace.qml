// The notes page of the main window: the notes workspace (the list by day under the collection
// header, the detail, the notices). Without a history to show only the header is there.
import QtQuick
import Vesko.Controls
import Vesko.Notes
import Vesko.App

Rectangle {
    id: page
    objectName: "NotesWorkspace"
    readonly property string workspaceTitle: "Заметки"
    required property MacCollectionSearch search
    required property NotesWorkspaceModel workspace
    color: Theme.workspaceBackground

    Component {
        id: header
        CollectionHeader {
            search: page.search
            title: page.workspaceTitle
            actionTitle: "Новая диктовка"
            actionSymbol: "mic"
            actionDisabled: true
        }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: page.workspace !== null ? notes : headerOnly
    }
    Component { id: notes; MacNotesWorkspace { workspace: page.workspace; header: header } }
    Component { id: headerOnly; Item { Loader { width: parent.width; sourceComponent: header } } }
}
