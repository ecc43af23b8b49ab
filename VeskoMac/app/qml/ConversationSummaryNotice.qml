// The toast that a conversation's summary is ready: its title, "Открыть" and a close button.
// The conversations workspace replaces it with its own.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls

Rectangle {
    id: toast
    property string title
    signal open()
    signal dismiss()
    objectName: "summaryNotice"
    width: 300
    height: content.implicitHeight + 24
    radius: 14
    color: Theme.raisedFill
    border.color: Theme.cardBorder
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Итоги разговора готовы"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk }
            Text { Layout.fillWidth: true; text: toast.title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.secondaryInk }
        }
        PillButton { text: "Открыть"; accent: true; onClicked: toast.open() }
        SymbolButton { symbol: "xmark"; Accessible.name: "Закрыть"; onClicked: toast.dismiss() }
    }
}
