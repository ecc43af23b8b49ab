// The feedback entry: "Обратная связь" / "Проблема или идея" (the symbol alone when collapsed),
// with the attention frame while the notes' prompt cards point at it. It opens the report sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App
import Vesko.Account

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: entry
    required property FeatureState features
    required property ProfileManager profile
    required property bool expanded
    objectName: "mac-sidebar-feedback"
    implicitHeight: expanded ? 54 : 42
    leftPadding: 12
    rightPadding: 12
    Accessible.name: "Обратная связь — сообщить о проблеме или предложить идею"
    HoverTip { text: "Сообщить о проблеме или предложить идею" }
    onClicked: sheet.open()

    background: Rectangle {
        radius: 10
        color: entry.hovered ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6) : "transparent"
        Loader {
            anchors.fill: parent
            active: entry.features.highlightsFeedback
            sourceComponent: FeedbackHighlight {}
        }
        FocusRing { control: entry; shapeRadius: 10; outset: 3 }
    }
    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: entry.expanded ? 22 : entry.availableWidth
            Layout.fillHeight: true
            SymbolIcon { anchors.centerIn: parent; width: 19; height: 19; symbol: "exclamationmark.bubble"; color: Theme.secondaryInk }
        }
        ColumnLayout {
            visible: entry.expanded
            spacing: 3
            Layout.fillWidth: true
            Text { text: "Обратная связь"; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryInk }
            Text { text: "Проблема или идея"; font.pixelSize: 11; color: Theme.secondaryInk }
        }
    }

    ReportProblemSheet { id: sheet; profile: entry.profile }
}
