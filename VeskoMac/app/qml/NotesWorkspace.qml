// The notes workspace's page until that workspace lands: its title row and an empty body.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: page
    objectName: "NotesWorkspace"
    readonly property string workspaceTitle: "Заметки"
    required property MacCollectionSearch search
    color: Theme.workspaceBackground
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        CollectionHeader {
            Layout.fillWidth: true
            search: page.search
            title: page.workspaceTitle
            actionTitle: "Новая диктовка"
            actionSymbol: "mic"
            actionDisabled: true
        }
        WorkspacePlaceholder { Layout.fillWidth: true; Layout.fillHeight: true; name: "Заметки"; symbol: "doc.text" }
    }
}
