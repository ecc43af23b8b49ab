// The card of the week's words: the title, the dates and the total, then the painted bar
// chart, or the placeholder bars while the figures load. Invisible items over the marks carry
// each day's label and value.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Statistics

Rectangle {
    id: card
    required property StatisticsWorkspaceModel page
    implicitHeight: Math.max(340, column.implicitHeight + 36)
    radius: 14
    color: Theme.popoverBackground
    border.width: 0.7
    border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.45)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 18
        spacing: 18
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 5
                Text { text: "Активность за неделю"; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.primaryInk; Accessible.role: Accessible.Heading }
                Text { text: card.page.weekRangeText; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
            }
            Item { Layout.fillWidth: true }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 5
                Text { Layout.alignment: Qt.AlignRight; text: "Всего за неделю"; font.pixelSize: 11; color: Theme.secondaryInk }
                Loader {
                    Layout.alignment: Qt.AlignRight
                    active: !card.page.statsReady
                    visible: active
                    sourceComponent: StatsSkeleton { implicitWidth: 92; implicitHeight: 20; radius: 6 }
                }
                CountUp {
                    Layout.alignment: Qt.AlignRight
                    visible: card.page.statsReady
                    value: card.page.revealed ? card.page.weekTotal : 0
                    format: function (v) { return card.page.weekWordsText(v) }
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.primaryInk
                }
            }
        }
        // The chart once the figures are ready, its placeholder before: never both.
        Loader {
            Layout.fillWidth: true
            Layout.preferredHeight: 240
            sourceComponent: card.page.statsReady ? chartView : placeholder
        }
        Component {
            id: chartView
            WeeklyActivityChart {
                id: chart
                objectName: "weeklyChart"
                page: card.page
                dark: Theme.dark
                Repeater {
                    model: 7
                    Item {
                        required property int index
                        readonly property rect band: { chart.width; chart.height; return chart.bandRect(index) }
                        x: band.x; y: band.y; width: band.width; height: band.height
                        Accessible.role: Accessible.StaticText
                        Accessible.name: chart.markLabel(index)
                        Accessible.description: chart.markValue(index)
                    }
                }
            }
        }
        Component {
            id: placeholder
            Item {
                objectName: "weeklyPlaceholder"
                Accessible.role: Accessible.Indicator
                Accessible.name: "Загружаем активность за неделю"
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 30
                    Repeater {
                        model: [0.42, 0.66, 0.5, 0.8, 0.58, 0.36, 0.26]
                        Item {
                            required property real modelData
                            width: parent.width / 7
                            height: parent.height
                            StatsSkeleton {
                                anchors.bottom: parent.bottom
                                anchors.left: parent.left; anchors.right: parent.right
                                anchors.leftMargin: 12; anchors.rightMargin: 12
                                height: parent.modelData * 190
                                radius: 4
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
