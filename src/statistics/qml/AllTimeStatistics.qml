// The lifetime figures: best streak, best day, active days, words per dictation and, once
// there is any, the recorded audio. Skeletons in the value column while loading.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings
import Vesko.Statistics

SettingsGroup {
    id: group
    required property StatisticsWorkspaceModel page
    readonly property bool loading: !page.statsReady
    title: "За всё время"

    Repeater {
        model: [
            { title: "Лучшая серия", value: group.page.longestStreakText },
            { title: "Лучший день", value: group.page.bestDayText },
            { title: "Дней активности", value: group.page.activeDaysText },
            { title: "Слов за диктовку", value: group.page.wordsPerSessionText }
        ]
        ColumnLayout {
            id: entry
            required property var modelData
            required property int index
            width: group.width
            spacing: 0
            SettingsDivider { Layout.fillWidth: true; visible: entry.index > 0 }
            // Only the row of the current state is made.
            Loader {
                Layout.fillWidth: true
                sourceComponent: group.loading ? placeholder : figure
                Component {
                    id: figure
                    SettingsValueRow { title: entry.modelData.title; value: entry.modelData.value }
                }
                Component {
                    id: placeholder
                    SettingsRow {
                        title: entry.modelData.title
                        controlWidth: 190
                        control: Item {
                            implicitHeight: 12
                            StatsSkeleton { anchors.right: parent.right; width: 64; height: 12; radius: 6 }
                        }
                    }
                }
            }
        }
    }
    SettingsDivider { width: group.width; visible: !group.loading && group.page.audioText !== "" }
    SettingsValueRow {
        width: group.width
        visible: !group.loading && group.page.audioText !== ""
        title: "Записано аудио"
        value: group.page.audioText
    }
}
