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
    required property CollectionSearchModel search
    required property NotesWorkspaceModel workspace
    required property MainWindowModel window
    color: Theme.workspaceBackground

    Component {
        id: collectionHeader
        CollectionHeader {
            search: page.search
            title: page.workspaceTitle
            actionTitle: page.window.notesActionTitle
            actionSymbol: page.window.notesActionSymbol
            actionDisabled: page.window.notesActionDisabled
            onAction: page.window.triggerNotesAction()
        }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: page.workspace !== null ? notes : headerOnly
    }
    Component { id: notes; NotesWorkspaceView { workspace: page.workspace; header: collectionHeader; prompts: promptCards } }
    Component { id: promptCards; NotesPromptCards { prompts: page.window.promptStrip } }
    Component { id: headerOnly; Item { Loader { width: parent.width; sourceComponent: collectionHeader } } }
}
