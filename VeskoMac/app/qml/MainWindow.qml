// The main window: the sidebar of the six sections and the selected workspace. The workspaces
// come from their own areas; until they land each shows its title.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Window {
    id: root
    required property QtObject appModel

    title: "Vesko"
    color: "#f7f5f0"

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.appModel.requestMenuBarAction(3) // open settings
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            color: "#ece8df"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4

                Label {
                    text: "Vesko"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#1f2430"
                    Layout.bottomMargin: 12
                }
                Repeater {
                    model: root.appModel.sidebarTitles
                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index
                        Layout.fillWidth: true
                        text: modelData
                        highlighted: root.appModel.selectedTab === index
                        onClicked: root.appModel.selectedTab = index
                    }
                }
                Item { Layout.fillHeight: true }
                Label {
                    text: root.appModel.accountEmail
                    color: "#6a6f7c"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                text: root.appModel.selectedTabTitle
                font.pixelSize: 26
                color: "#1f2430"
            }
        }
    }
}
