// The tempo sheet "Темп недели": the selected week's persona and rate, the chart of up to six
// weeks with the all-time rule and the week stepper, the all-time average and, for a week
// with a persona, sharing its poster.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Statistics

T.Popup {
    id: sheet
    objectName: "tempoSheet"
    required property TempoWorkspaceModel tempo
    /// An anchor behind the share button that shares `tempo.shareURL` when
    /// `tempo.sharingRequested` is raised and lowers it again.
    property Component shareAnchor
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    // 700 x 620, but never past a smaller window's edges (its content scrolls).
    width: Math.min(700, parent ? parent.width - 24 : 700)
    height: Math.min(620, parent ? parent.height - 24 : 620)
    background: Rectangle { radius: 12; color: Theme.popoverBackground }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    onOpened: tempo.appear()
    onClosed: tempo.disappear()
    // The page may take the sheet away without closing it (another account).
    Component.onDestruction: tempo.disappear()

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 26; Layout.rightMargin: 26; Layout.topMargin: 18; Layout.bottomMargin: 8
            Text { text: "Темп недели"; font.pixelSize: 21; font.weight: Font.DemiBold; font.family: Theme.roundedFamily; color: Theme.primaryInk; Accessible.role: Accessible.Heading }
            Item { Layout.fillWidth: true }
            PillButton {
                id: share
                visible: sheet.tempo.canShare
                text: "Поделиться"; symbol: "square.and.arrow.up"; accent: true
                onClicked: sheet.tempo.prepareShare(Theme.dark)
                // The application's share anchor, which opens the picker for the poster file.
                Loader { anchors.fill: parent; sourceComponent: sheet.shareAnchor }
            }
            ToolbarIconButton { symbol: "xmark"; Accessible.name: "Закрыть историю темпа"; onClicked: sheet.close() }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                x: 26
                y: 10
                width: parent.width - 52
                spacing: 22
                // The persona header.
                RowLayout {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Ready
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 8
                        Text { text: sheet.tempo.personaTitle; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.accentInk }
                        RowLayout {
                            spacing: 6
                            Text { text: sheet.tempo.rateText; font.pixelSize: 40; font.weight: Font.DemiBold; font.family: Theme.roundedFamily; color: Theme.primaryInk }
                            Text { visible: sheet.tempo.hasRate; Layout.alignment: Qt.AlignBaseline; text: "сл/мин"; font.pixelSize: 14; color: Theme.primaryInk }
                        }
                        Text { text: sheet.tempo.personaTagline; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                        Text { Layout.topMargin: 8; text: sheet.tempo.rangeLabel; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                    }
                    Item { Layout.fillWidth: true }
                    TempoPersonaArt {
                        visible: sheet.tempo.personaIdentifier !== ""
                        identifier: sheet.tempo.personaIdentifier
                        Layout.preferredWidth: 120; Layout.preferredHeight: 130
                        Accessible.ignored: true
                    }
                }
                // The chart card.
                Rectangle {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Ready
                    Layout.fillWidth: true
                    implicitHeight: chartColumn.implicitHeight + 32
                    radius: 14
                    color: Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.3)
                    ColumnLayout {
                        id: chartColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 14
                        RowLayout {
                            Layout.fillWidth: true
                            Text { text: "История недель"; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primaryInk }
                            Item { Layout.fillWidth: true }
                            Text { text: "сл/мин"; font.pixelSize: 11; color: Theme.secondaryInk }
                        }
                        TempoHistoryChart {
                            id: chart
                            objectName: "tempoChart"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 190
                            tempo: sheet.tempo
                            dark: Theme.dark
                            MouseArea { anchors.fill: parent; onPressed: (mouse) => chart.pick(mouse.x); onPositionChanged: (mouse) => chart.pick(mouse.x) }
                            Repeater {
                                model: chart.pointCount
                                Item {
                                    required property int index
                                    readonly property rect box: { chart.width; chart.height; sheet.tempo.rangeLabel; return chart.pointRect(index) }
                                    x: box.x; y: box.y; width: box.width; height: box.height
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: chart.pointLabel(index)
                                    Accessible.description: chart.pointValue(index)
                                }
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder; opacity: 0.6 }
                        RowLayout {
                            Layout.fillWidth: true
                            ToolbarIconButton { symbol: "chevron.left"; enabled: sheet.tempo.backEnabled; Accessible.name: "Предыдущая неделя"; onClicked: sheet.tempo.step(-1) }
                            Item { Layout.fillWidth: true }
                            Text { text: sheet.tempo.weekStatus; font.pixelSize: 12; color: Theme.secondaryInk }
                            Item { Layout.fillWidth: true }
                            ToolbarIconButton { symbol: "chevron.right"; enabled: sheet.tempo.forwardEnabled; Accessible.name: "Следующая неделя"; onClicked: sheet.tempo.step(1) }
                        }
                    }
                }
                RowLayout {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Ready
                    Layout.fillWidth: true
                    Text { text: "За всё время"; font.pixelSize: 13; color: Theme.secondaryInk }
                    Item { Layout.fillWidth: true }
                    Text { text: sheet.tempo.lifetimeText; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primaryInk }
                }
                Text {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Ready && sheet.tempo.showsShareRule
                    Layout.fillWidth: true; wrapMode: Text.WordWrap
                    text: "Для карточки нужно хотя бы 5 диктовок и 3 минуты записи за неделю"; font.pixelSize: 12; color: Theme.secondaryInk
                }
                Column {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Loading
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 120
                    spacing: 10
                    Spinner { anchors.horizontalCenter: parent.horizontalCenter; width: 24; height: 24; running: parent.visible }
                    Text { text: "Загружаем историю"; font.pixelSize: 13; color: Theme.secondaryInk }
                }
                Column {
                    visible: sheet.tempo.state === TempoWorkspaceModel.Empty
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 110
                    spacing: 10
                    SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 40; symbol: "chart.xyaxis.line"; color: Theme.mutedInk }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Пока нет данных о темпе"; font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primaryInk }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Данные появятся после диктовок"; font.pixelSize: 13; color: Theme.secondaryInk }
                }
                RowLayout {
                    visible: sheet.tempo.errorText !== ""
                    Layout.fillWidth: true
                    Text { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: sheet.tempo.errorText; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
                    SymbolButton { text: "Повторить"; color: Theme.accentInk; onClicked: sheet.tempo.retry() }
                }
                Item { implicitHeight: 4 }
            }
        }
    }
}
