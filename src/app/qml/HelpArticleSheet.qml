// One help article: the title with "Готово" (Esc), then its sections, each a headline with its
// symbol over selectable text, and the button that opens the settings section it talks about.
// 620 × 600 on the window's background.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Settings

T.Popup {
    id: sheet
    property string title
    property var sections: []
    property string openTitle
    signal openSettings()

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    width: 620
    height: 600
    padding: 28
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        radius: 14
        color: Theme.workspaceBackground
        border.width: 1
        border.color: Theme.cardBorder
    }
    contentItem: Column {
        spacing: 20
        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, done.implicitHeight)
            Text {
                id: heading
                width: parent.width - done.width - 16
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 24
                font.bold: true
                color: Theme.primaryInk
            }
            ActionButton {
                id: done
                objectName: "helpArticleDone"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Готово"
                onClicked: sheet.close()
            }
        }
        Flickable {
            id: scroller
            width: parent.width
            height: sheet.availableHeight - y
            contentHeight: body.implicitHeight + 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            Column {
                id: body
                width: scroller.width - 12
                spacing: 24
                Repeater {
                    model: sheet.sections
                    delegate: Column {
                        required property var modelData
                        objectName: "helpSection-" + modelData.id
                        width: body.width
                        spacing: 8
                        Row {
                            spacing: 8
                            SymbolIcon { width: 16; height: 16; symbol: modelData.symbol; color: Theme.primaryInk; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.primaryInk
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        TextEdit {
                            width: parent.width
                            text: modelData.text
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: 14
                            color: Theme.secondaryInk
                            selectionColor: Theme.accentGreen
                        }
                    }
                }
                ActionButton {
                    objectName: "helpOpenSettings"
                    visible: sheet.openTitle.length > 0
                    text: sheet.openTitle
                    onClicked: { sheet.close(); sheet.openSettings() }
                }
            }
        }
    }
}
