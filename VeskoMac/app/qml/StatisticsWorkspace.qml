// The statistics workspace's page until that workspace lands: its title row and an empty body.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: page
    objectName: "StatisticsWorkspace"
    readonly property string workspaceTitle: "Статистика"

    color: Theme.workspaceBackground
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        WorkspaceHeader { Layout.fillWidth: true; title: page.workspaceTitle }
        WorkspacePlaceholder { Layout.fillWidth: true; Layout.fillHeight: true; name: "Статистика"; symbol: "chart.bar" }
    }
}
