// One figure of the summary row: a leading tile (or the flame), the title, the value row (a
// skeleton while the figures load, else the count-up) and the subline the caller gives.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls

RowLayout {
    id: card
    required property string title
    property string symbol
    required property bool ready
    required property real value
    required property var format
    default property alias subline: sublineRow.data
    property Component leading: tile
    spacing: 12

    Component {
        id: tile
        Rectangle {
            implicitWidth: 36
            implicitHeight: 38
            radius: 9
            color: Qt.rgba(Theme.accentSoft.r, Theme.accentSoft.g, Theme.accentSoft.b, Theme.accentSoft.a * 0.55)
            SymbolIcon { anchors.centerIn: parent; width: 19; height: 19; symbol: card.symbol; color: Theme.accentInk }
        }
    }
    Loader { Layout.alignment: Qt.AlignTop; sourceComponent: card.leading }
    ColumnLayout {
        // Takes the width it is given, so that a long figure shrinks instead of spilling over.
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.alignment: Qt.AlignTop
        spacing: 7
        Text {
            text: card.title; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryInk
            Accessible.role: Accessible.StaticText; Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 34
            clip: true
            Loader {
                active: !card.ready
                y: 4
                sourceComponent: StatsSkeleton { width: 96; height: 26; radius: 6 }
            }
            TextMetrics {
                id: full
                text: figure.text
                font.pixelSize: 28
                font.weight: Font.DemiBold
                font.family: Theme.roundedFamily
            }
            CountUp {
                id: figure
                visible: card.ready
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                value: card.value
                format: card.format
                // Shrinks down to 0.65 of its size before it would not fit.
                font.pixelSize: Math.max(18, Math.min(28, Math.floor(28 * (card.width - 48) / Math.max(1, full.advanceWidth))))
                font.weight: Font.DemiBold
                font.family: Theme.roundedFamily
                color: Theme.primaryInk
                elide: Text.ElideNone
                maximumLineCount: 1
            }
        }
        // Wraps rather than spilling over the next card when the card is narrow; one line keeps
        // the row 16 high, as the info link's capsule may stand a little over it.
        Flow {
            id: sublineRow
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight > 24 ? implicitHeight : 16
            spacing: 2
        }
    }
}
