// The settings workspace's page until that workspace lands: its title row and an empty body.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: page
    objectName: "SettingsWorkspace"
    readonly property string workspaceTitle: "Настройки"
    required property MacFeatureState features
    color: Theme.workspaceBackground
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        WorkspaceHeader { Layout.fillWidth: true; title: page.workspaceTitle }
        Text {
            Layout.leftMargin: 24
            text: page.features.settingsSection
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        WorkspacePlaceholder { Layout.fillWidth: true; Layout.fillHeight: true; name: "Настройки"; symbol: "gearshape" }
    }
}
