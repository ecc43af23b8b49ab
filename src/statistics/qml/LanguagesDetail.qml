// The languages sheet: every language with its name, its count, its share and a bar of it,
// under the caption that says what the shares count.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings
import Vesko.Statistics

T.Popup {
    id: sheet
    required property StatisticsWorkspaceModel page
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    // 560 x 540, but never past a smaller window's edges (its content scrolls).
    width: Math.min(560, parent ? parent.width - 24 : 560)
    height: Math.min(540, parent ? parent.height - 24 : 540)
    background: Rectangle { radius: 12; color: Theme.workspaceBackground }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            Text { text: "Языки диктовки"; font: Theme.titleFont; color: Theme.primaryInk }
            Item { Layout.fillWidth: true }
            ActionButton { text: "Закрыть"; onClicked: sheet.close() }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width - 48
                x: 24
                spacing: 18
                SettingsNote { Layout.fillWidth: true; text: sheet.page.languagesCaption }
                SettingsGroup {
                    id: distribution
                    Layout.fillWidth: true
                    title: "Распределение"
                    Repeater {
                        model: sheet.page.languages
                        ColumnLayout {
                            id: entry
                            required property string displayName
                            required property string countText
                            required property string share
                            required property real ratio
                            required property bool isLast
                            width: distribution.width
                            spacing: 0
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.margins: 16
                                spacing: 12
                                Accessible.role: Accessible.StaticText
                                Accessible.name: entry.displayName + ", " + entry.countText + ", " + entry.share
                                RowLayout {
                                    Layout.fillWidth: true
                                    ColumnLayout {
                                        spacing: 5
                                        Text { text: entry.displayName; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.primaryInk }
                                        SettingsNote { text: entry.countText }
                                    }
                                    Item { Layout.fillWidth: true }
                                    Text { text: entry.share; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.accentInk }
                                }
                                Item {
                                    Layout.fillWidth: true
                                    implicitHeight: 5
                                    Accessible.ignored: true
                                    Rectangle { anchors.fill: parent; radius: 2.5; color: Theme.cardBorder }
                                    Rectangle { height: parent.height; radius: 2.5; color: Theme.accentGreen; width: parent.width * entry.ratio }
                                }
                            }
                            SettingsDivider { Layout.fillWidth: true; visible: !entry.isLast }
                        }
                    }
                }
                Item { implicitHeight: 24 }
            }
        }
    }
}
