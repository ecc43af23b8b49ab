// The panel "Голосовая правка": the proposed result of a voice edit for review; the field is
// changed only by the buttons.
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import QtQuick.Layouts

Window {
    id: panel
    required property QtObject editing

    title: qsTr("Голосовая правка")
    width: 600; height: 480
    minimumWidth: 600; minimumHeight: 480
    maximumWidth: 600; maximumHeight: 480
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    visible: editing.panelVisible
    color: Theme.workspaceBackground
    onClosing: editing.dismiss()

    Connections {
        target: panel.editing
        function onPanelRaised() { panel.raise(); panel.requestActivate() }
    }
    // Escape closes it as its "Закрыть" does, wherever the focus is in it.
    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.WindowShortcut
        onActivated: panel.editing.dismiss()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            objectName: "title"
            text: panel.editing.title
            textFormat: Text.PlainText
            font.pixelSize: 22; font.weight: Font.DemiBold
            color: Theme.primaryInk
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            text: panel.editing.instruction
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryInk
            maximumLineCount: 3; elide: Text.ElideRight; wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ScrollView {
            Layout.fillWidth: true; Layout.fillHeight: true
            background: Rectangle { color: Theme.cardBackground; radius: 10; border.color: Theme.cardBorder; border.width: Theme.dark ? 1 : 0 }
            InputArea {
                id: result
                objectName: "result"
                boxed: false
                text: panel.editing.result
                onTextChanged: if (text !== panel.editing.result) panel.editing.result = text
                font.pixelSize: 15
                padding: 10
                enabled: !panel.editing.busy && !panel.editing.applied
                Accessible.name: qsTr("Результат правки")
            }
        }
        Text {
            text: qsTr("Выделенный текст обрабатывается на этом компьютере. Замена выполняется только по нажатию кнопки.")
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryInk
            wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        Text {
            objectName: "error"
            visible: panel.editing.hasError
            text: panel.editing.error
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.destructiveInk
            wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        RowLayout {
            enabled: !panel.editing.busy
            Layout.fillWidth: true
            spacing: 8
            ActionButton { objectName: "close"; text: qsTr("Закрыть"); onClicked: panel.editing.dismiss() }
            ActionButton { objectName: "copy"; text: qsTr("Копировать"); onClicked: panel.editing.copyResult() }
            Item { Layout.fillWidth: true }
            Spinner { running: panel.editing.busy; implicitWidth: 18; implicitHeight: 18 }
            ActionButton {
                objectName: "replace"
                text: panel.editing.applied ? qsTr("Отменить правку") : qsTr("Заменить выделенное")
                primary: !panel.editing.applied
                onClicked: panel.editing.replaceSelection(panel.editing.applied)
            }
        }
    }
}
