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

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            objectName: "title"
            text: panel.editing.title
            font.pixelSize: 22; font.weight: Font.DemiBold
        }
        Label {
            text: panel.editing.instruction
            opacity: 0.7
            maximumLineCount: 3; elide: Text.ElideRight; wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ScrollView {
            Layout.fillWidth: true; Layout.fillHeight: true
            background: Rectangle { color: Theme.cardBackground; radius: 10 }
            TextArea {
                objectName: "result"
                text: panel.editing.result
                onTextChanged: if (text !== panel.editing.result) panel.editing.result = text
                font.pixelSize: 15
                padding: 8
                wrapMode: TextEdit.Wrap
                enabled: !panel.editing.busy && !panel.editing.applied
                background: null
            }
        }
        Label {
            text: qsTr("Выделенный текст обрабатывается на этом компьютере. Замена выполняется только по нажатию кнопки.")
            font.pixelSize: 11; opacity: 0.7
            wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        Label {
            objectName: "error"
            visible: panel.editing.hasError
            text: panel.editing.error
            color: Theme.destructiveInk
            wrapMode: Text.Wrap; Layout.fillWidth: true
        }
        RowLayout {
            enabled: !panel.editing.busy
            Layout.fillWidth: true
            Button { text: qsTr("Закрыть"); onClicked: panel.editing.dismiss() }
            Button { text: qsTr("Копировать"); onClicked: panel.editing.copyResult() }
            Item { Layout.fillWidth: true }
            BusyIndicator { visible: panel.editing.busy; running: visible; implicitWidth: 20; implicitHeight: 20 }
            Button {
                objectName: "replace"
                text: panel.editing.applied ? qsTr("Отменить правку") : qsTr("Заменить выделенное")
                highlighted: !panel.editing.applied
                onClicked: panel.editing.replaceSelection(panel.editing.applied)
            }
        }
    }
}
