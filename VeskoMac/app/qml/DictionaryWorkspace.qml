// The dictionary workspace's page until that workspace lands: its title row and an empty body.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: page
    objectName: "DictionaryWorkspace"
    readonly property string workspaceTitle: "Словарь"
    required property MacCollectionSearch search
    color: Theme.workspaceBackground
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        CollectionHeader {
            Layout.fillWidth: true
            search: page.search
            title: page.workspaceTitle
            actionTitle: "Добавить слово"
            actionSymbol: "plus"
            actionDisabled: true
        }
        WorkspacePlaceholder { Layout.fillWidth: true; Layout.fillHeight: true; name: "Словарь"; symbol: "book" }
    }
}
