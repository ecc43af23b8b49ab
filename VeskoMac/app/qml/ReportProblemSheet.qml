// The report-a-problem sheet until the profile area lands: it names itself and closes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

Popup {
    id: sheet
    objectName: "ReportProblemSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 420
    padding: 24
    background: Rectangle { radius: 14; color: Theme.cardBackground; border.color: Theme.cardBorder }
    contentItem: ColumnLayout {
        spacing: 16
        Text { text: "Сообщить о проблеме"; font: Theme.titleFont; color: Theme.primaryInk }
        Text { Layout.fillWidth: true; text: "Раздел «Обратная связь» пока пуст"; wrapMode: Text.WordWrap; font.pixelSize: 13; color: Theme.secondaryInk }
        ActionButton { Layout.alignment: Qt.AlignRight; text: "Закрыть"; onClicked: sheet.close() }
    }
}
