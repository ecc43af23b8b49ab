// The one confirmation dialog: an icon, the title, an optional message, "Отмена" (or the
// cancelTitle given) and the action. Destructive: trash icon in red tones and a destructive
// action button; otherwise a circular arrow (or the symbol given) in green and a primary action
// button. "Отмена", Escape or any other way of
// closing leaves the action unrun; the action button closes the sheet, then emits
// confirmed() once. Return never confirms. Texts are shown verbatim.
//
//   ConfirmationSheet {
//       id: deletion
//       title: qsTr("Удалить заметку?"); actionTitle: qsTr("Удалить"); destructive: true
//       onConfirmed: model.deleteNote(noteId)
//   }
//   ... deletion.open()
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls

T.Popup {
    id: sheet
    property string title
    property string message
    property string actionTitle
    property string cancelTitle: qsTr("Отмена")
    property bool destructive: false
    property string symbol: destructive ? "trash" : "arrow.clockwise"
    property bool decided: false
    signal confirmed()

    function confirm() {
        if (sheet.decided || !sheet.visible)
            return
        sheet.decided = true
        sheet.close()
        sheet.confirmed()
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    width: 400
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 24
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    onAboutToShow: decided = false

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        objectName: sheet.objectName + "Background"
        color: Theme.cardBackground
        radius: 12
        border.color: Theme.cardBorder
        border.width: Theme.dark ? 1 : 0
    }

    contentItem: ColumnLayout {
        spacing: 18
        Keys.onReturnPressed: (event) => event.accepted = true
        Keys.onEnterPressed: (event) => event.accepted = true

        RowLayout {
            spacing: 12
            Rectangle {
                objectName: sheet.objectName + "Icon"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 12
                color: sheet.destructive ? Theme.destructiveFill : Theme.accentSoft
                SymbolIcon {
                    anchors.centerIn: parent
                    width: 18; height: 18
                    symbol: sheet.symbol
                    color: sheet.destructive ? Theme.destructiveInk : Theme.accentInk
                }
            }
            Text {
                Layout.fillWidth: true
                text: sheet.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primaryInk
                font.pixelSize: 19
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: sheet.title
            }
        }
        Text {
            objectName: sheet.objectName + "Message"
            Layout.fillWidth: true
            visible: sheet.message.length > 0
            text: sheet.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryInk
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(fontMetrics.lineSpacing + 3)
            FontMetrics { id: fontMetrics; font.pixelSize: 13 }
        }
        RowLayout {
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "cancel"
                text: sheet.cancelTitle
                onClicked: sheet.close()
            }
            ActionButton {
                objectName: "confirm"
                text: sheet.actionTitle
                primary: !sheet.destructive
                destructive: sheet.destructive
                onClicked: sheet.confirm()
            }
        }
    }
}
