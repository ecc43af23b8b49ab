// The languages card: each language with its share and a thin bar of it, "Появятся после
// диктовки" without any, two placeholder rows while loading. The whole card opens the sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Statistics

AbstractButton {
    id: card
    required property StatisticsWorkspaceModel page
    implicitHeight: Math.max(170, column.implicitHeight + 36)
    Accessible.name: "Языки диктовки"
    Accessible.description: "Показать количество слов и диктовок по языкам"
    background: Rectangle {
        radius: 14
        color: Theme.popoverBackground
        border.width: 0.7
        border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.45)
        FocusRing { control: card; shapeRadius: 14; outset: 3 }
    }
    contentItem: Item {
        ColumnLayout {
            id: column
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: 18
            spacing: 18
            Text { text: "Языки диктовки"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk }
            Repeater {
                model: card.page.statsReady ? card.page.languages : null
                ColumnLayout {
                    id: row
                    required property string cardName
                    required property string percent
                    required property real ratio
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Text { Layout.fillWidth: true; text: row.cardName; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.primaryInk }
                        Text { text: row.percent; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.primaryInk }
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        Rectangle { anchors.fill: parent; radius: 3; color: Theme.accentSoft }
                        Rectangle {
                            height: parent.height; radius: 3; color: Theme.accentGreen
                            width: card.page.revealed ? row.ratio * parent.width : 0
                            Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 700; easing.type: Easing.OutCubic } }
                        }
                    }
                }
            }
            Text {
                visible: card.page.statsReady && card.page.languages.count === 0
                text: "Появятся после диктовки"; font.pixelSize: 12; color: Theme.secondaryInk
            }
            Repeater {
                model: card.page.statsReady ? [] : [0.7, 0.45]
                ColumnLayout {
                    required property real modelData
                    Layout.fillWidth: true
                    spacing: 8
                    StatsSkeleton { implicitWidth: parent.modelData * 150; implicitHeight: 12; radius: 6 }
                    StatsSkeleton { Layout.fillWidth: true; implicitHeight: 6; radius: 3 }
                }
            }
        }
    }
}
