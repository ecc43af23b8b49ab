// The statistics page: the header, the summary row (words, time saved, streak), the weekly
// activity beside the tempo and languages cards (stacked when narrow), and the all-time
// figures. The page model keeps the figures fresh while the page is shown and reveals them.
// The header (the main window's) carries the notifications bell; a daily summary chosen there
// opens in its sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Onboarding
import Vesko.Statistics

Rectangle {
    id: root
    required property StatisticsWorkspaceModel page
    required property TempoWorkspaceModel tempo
    /// The page header; the main window gives its own.
    property Component header
    /// The share anchor of the tempo sheet's poster (see TempoWorkspace).
    property Component shareAnchor
    color: Theme.popoverBackground
    Component.onCompleted: page.appear()
    Component.onDestruction: page.disappear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Loader { Layout.fillWidth: true; sourceComponent: root.header; visible: root.header !== null }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            Item {
                width: scroll.availableWidth
                implicitHeight: content.implicitHeight + 16 + 28
                ColumnLayout {
                    id: content
                    readonly property bool wide: width >= 390 + 16 + 254
                    width: Math.min(1120, parent.width - 56)
                    x: (parent.width - width) / 2
                    y: 16
                    spacing: 20

                    // The service's figures did not come: said once above them, with the retry.
                    RowLayout {
                        objectName: "unknownFigures"
                        visible: root.page.figuresUnknown
                        Layout.fillWidth: true
                        spacing: 12
                        SymbolIcon { Layout.preferredWidth: 16; Layout.preferredHeight: 16; symbol: "exclamationmark.triangle"; color: Theme.secondaryInk }
                        Text { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: root.page.unknownText; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                        SymbolButton { text: "Повторить"; color: Theme.accentInk; onClicked: root.page.retry() }
                    }
                    RowLayout {
                        id: summary
                        Layout.fillWidth: true
                        Layout.topMargin: 6; Layout.bottomMargin: 6
                        spacing: 18
                        // Three equal cards between two hairlines.
                        readonly property real cardWidth: Math.max(0, (content.width - 4 * 18 - 2) / 3)
                        SummaryCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: summary.cardWidth
                            Layout.maximumWidth: summary.cardWidth
                            Layout.alignment: Qt.AlignTop
                            title: "Продиктовано"; symbol: "doc.text"
                            ready: root.page.statsReady
                            value: root.page.revealed ? root.page.totalWords : 0
                            format: function (v) { return root.page.wordsText(v) }
                            Text { text: "слов · за всё время"; font.pixelSize: 11; color: Theme.secondaryInk }
                        }
                        Rectangle { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 1; Layout.preferredHeight: 76; color: Theme.cardBorder }
                        SummaryCard {
                            Layout.fillWidth: true
                            Layout.preferredWidth: summary.cardWidth
                            Layout.maximumWidth: summary.cardWidth
                            Layout.alignment: Qt.AlignTop
                            objectName: "timeCard"
                            title: "Сэкономлено"; symbol: "clock"
                            ready: root.page.statsReady
                            value: root.page.revealed ? root.page.totalSavedSeconds : 0
                            format: function (v) { return root.page.savedText(v) }
                            Text {
                                height: info.implicitHeight
                                verticalAlignment: Text.AlignVCenter
                                text: "за всё время ·"; font.pixelSize: 11; color: Theme.secondaryInk
                            }
                            InfoLink {
                                id: info
                                objectName: "timeHintLink"
                                title: "Как считаем"
                                onClicked: root.page.timeHintShown = true
                                // Made when first asked for: a page that is only looked at builds no popover.
                                Loader {
                                    active: root.page.timeHintShown
                                    sourceComponent: Popup {
                                        objectName: "timeHintPopover"
                                        parent: info
                                        y: info.height + 6
                                        visible: true
                                        // Takes the keys, so that Escape closes it as a click outside does.
                                        focus: true
                                        onClosed: root.page.timeHintShown = false
                                        padding: 0
                                        background: Rectangle { radius: 10; color: Theme.popoverBackground; border.color: Theme.cardBorder }
                                        contentItem: TimeSavedExplanation {}
                                    }
                                }
                            }
                        }
                        Rectangle { Layout.alignment: Qt.AlignTop; Layout.preferredWidth: 1; Layout.preferredHeight: 76; color: Theme.cardBorder }
                        SummaryCard {
                            id: streakCard
                            objectName: "streakCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: summary.cardWidth
                            Layout.maximumWidth: summary.cardWidth
                            Layout.alignment: Qt.AlignTop
                            title: "Серия"
                            ready: root.page.statsReady
                            value: root.page.revealed ? root.page.streak : 0
                            format: function (v) { return root.page.streakText(v) }
                            leading: Component {
                                StreakFlame {
                                    level: root.page.flameLevel; symbol: root.page.flameSymbol; symbolSize: root.page.flameSize
                                    revealed: root.page.revealed; celebrating: root.page.celebration > 0
                                }
                            }
                            Text {
                                visible: root.page.celebration === 0
                                text: root.page.streakSubline; font.pixelSize: 11; color: Theme.secondaryInk
                            }
                            Rectangle {
                                objectName: "celebrationBadge"
                                visible: root.page.celebration > 0
                                implicitWidth: badgeText.implicitWidth + 14
                                implicitHeight: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: "#b56240"
                                Text { id: badgeText; anchors.centerIn: parent; text: root.page.celebrationText; font.pixelSize: 11; font.weight: Font.DemiBold; color: "white" }
                            }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder; opacity: 0.6 }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: content.wide ? 2 : 1
                        columnSpacing: 16
                        rowSpacing: 16
                        WeeklyActivityCard {
                            Layout.fillWidth: true
                            Layout.minimumWidth: content.wide ? 390 : 0
                            Layout.alignment: Qt.AlignTop
                            page: root.page
                        }
                        GridLayout {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: content.wide ? 254 : content.width
                            Layout.fillWidth: !content.wide
                            columns: content.wide ? 1 : 2
                            columnSpacing: 16
                            rowSpacing: 16
                            TempoSummaryCard {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                page: root.page
                                onClicked: root.page.tempoShown = true
                            }
                            LanguagesCard {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                page: root.page
                                onClicked: root.page.languagesShown = true
                            }
                        }
                    }
                    AllTimeStatistics { Layout.fillWidth: true; Layout.topMargin: 4; page: root.page }
                    WorkspaceSignature { Layout.alignment: Qt.AlignRight }
                }
            }
        }
    }

    // The streak milestone's burst, 340 x 260 centred over the streak card, 40 to the left and
    // 50 up, over the header too, so that the scroll view does not cut it off. The model fires
    // it once per celebration, never under reduced motion; it is drawn only while it plays.
    OnboardingConfetti {
        objectName: "celebrationConfetti"
        // Follows the card as the page scrolls or reflows.
        readonly property point cardCentre: {
            scroll.contentItem.contentY; content.x; content.y; summary.x; summary.y
            return streakCard.mapToItem(root, streakCard.width / 2, streakCard.height / 2)
        }
        z: 100
        width: 340
        height: 260
        x: cardCentre.x - width / 2 - 40
        y: cardCentre.y - height / 2 - 50
        visible: running
        trigger: root.page.confettiTrigger
    }
    // The sheets are made when they open and go when they close, so the page's first frame
    // builds none of them.
    Loader {
        active: root.page.languagesShown
        sourceComponent: LanguagesDetail {
            page: root.page
            visible: true
            onClosed: root.page.languagesShown = false
        }
    }
    Loader {
        active: root.page.tempoShown
        sourceComponent: TempoWorkspace {
            tempo: root.tempo
            shareAnchor: root.shareAnchor
            visible: true
            onClosed: root.page.tempoShown = false
        }
    }
    // One sheet per notification: another summary gets a fresh one.
    Loader {
        active: root.page.summary !== null
        sourceComponent: DailySummaryDetailView {
            summary: root.page.summary
            visible: true
            // Later: the sheet goes with the summary, not inside its own signal.
            onClosed: Qt.callLater(function () { root.page.closeSummary() })
        }
    }
}
