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
            required property var modelData
            required property int index
            width: group.width
            spacing: 0
            SettingsDivider { Layout.fillWidth: true; visible: parent.index > 0 }
            SettingsValueRow { Layout.fillWidth: true; visible: !group.loading; title: parent.modelData.title; value: parent.modelData.value }
            SettingsRow {
                Layout.fillWidth: true
                visible: group.loading
                title: parent.modelData.title
                controlWidth: 190
                control: Item {
                    implicitHeight: 12
                    MacStatsSkeleton { anchors.right: parent.right; width: 64; height: 12; radius: 6 }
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
