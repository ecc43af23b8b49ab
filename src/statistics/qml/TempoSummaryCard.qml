// The card of this week's tempo: the words per minute (a skeleton while loading without a
// week), the persona's title and the way into the tempo history. The whole card is one button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Statistics

AbstractButton {
    id: card
    required property StatisticsWorkspaceModel page
    objectName: "mac-tempo-summary"
    hoverEnabled: true
    implicitHeight: Math.max(154, column.implicitHeight + 36)
    opacity: down ? 0.75 : 1
    Accessible.name: "История темпа диктовки"
    Accessible.description: "Открыть отдельный экран с историей по неделям"
    Accessible.role: Accessible.Button
    property string accessibleValue: page.tempoAccessibleValue

    background: Rectangle {
        radius: 14
        color: Qt.rgba(Theme.accentSoft.r, Theme.accentSoft.g, Theme.accentSoft.b, Theme.accentSoft.a * (card.hovered ? 1 : 0.45))
        border.width: 0.7
        border.color: Qt.rgba(Theme.cardBorder.r, Theme.cardBorder.g, Theme.cardBorder.b, 0.4)
        FocusRing { control: card; shapeRadius: 14; outset: 3 }
    }
    contentItem: Item {
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 18
            spacing: 12
            Text { text: "Твой темп диктовки"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk }
            RowLayout {
                spacing: 6
                Loader {
                    active: card.page.tempoShowsSkeleton
                    visible: active
                    sourceComponent: StatsSkeleton { implicitWidth: 64; implicitHeight: 30; radius: 6 }
                }
                Text {
                    visible: !card.page.tempoShowsSkeleton
                    text: card.page.tempoFigure
                    textFormat: Text.PlainText
                    font.pixelSize: 32; font.weight: Font.DemiBold; font.family: Theme.roundedFamily
                    color: Theme.accentInk
                }
                Text { Layout.alignment: Qt.AlignBaseline; text: "сл/мин"; font.pixelSize: 12; color: Theme.accentInk }
            }
            Text { text: card.page.tempoPersonaLine; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                Text { text: "История темпа"; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.accentInk }
                Item { Layout.fillWidth: true }
                SymbolIcon { symbol: "chevron.right"; Layout.preferredWidth: 10; Layout.preferredHeight: 10; color: Theme.accentInk }
            }
        }
    }
}
