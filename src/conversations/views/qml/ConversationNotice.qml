// The notice sheet: a title, the message and "Понятно", or "Позже" and "Повторить" when the
// problem can be retried.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls

Popup {
    id: sheet
    property string title
    property string message
    property bool offersRetry: false
    signal retry()
    signal dismissed()

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 400
    padding: 24
    closePolicy: Popup.CloseOnEscape
    property bool retrying: false
    onOpened: retrying = false
    onClosed: if (!retrying) dismissed()
    function accept() {
        if (offersRetry) {
            retrying = true
            close()
            retry()
        } else {
            close()
        }
    }

    background: Rectangle { color: Theme.cardBackground; radius: 14; border.color: Theme.cardBorder; border.width: 0.6 }
    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 12
                color: Theme.destructiveFill
                SymbolIcon { anchors.centerIn: parent; width: 17; height: 17; symbol: "exclamationmark.circle"; color: Theme.destructiveInk }
            }
            Text {
                Layout.fillWidth: true
                text: sheet.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            Layout.fillWidth: true
            text: sheet.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            ActionButton { visible: sheet.offersRetry; text: "Позже"; onClicked: sheet.close() }
            ActionButton {
                text: sheet.offersRetry ? "Повторить" : "Понятно"
                primary: true
                onClicked: sheet.accept()
            }
        }
    }
    Shortcut { enabled: sheet.opened; sequences: ["Return", "Enter"]; onActivated: sheet.accept() }
}
