import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The account's devices, in a sheet of the account area.
Item {
    id: root
    required property var devices
    signal done()
    implicitWidth: 480
    implicitHeight: 400

    Rectangle { anchors.fill: parent; color: AuthColors.background }
    Component.onCompleted: root.devices.startLoad()

    ScrollView {
        anchors.fill: parent
        ColumnLayout {
            width: root.width - 48
            x: 24
            y: 24
            spacing: 20
            RowLayout {
                Layout.fillWidth: true
                Text { text: "Устройства"; font.pixelSize: 22; font.bold: true; color: AuthColors.ink }
                Item { Layout.fillWidth: true }
                Button { text: "Готово"; onClicked: { root.devices.cancelLoad(); root.done() } }
            }
            BusyIndicator { visible: root.devices.busy; running: visible }
            Text { visible: root.devices.errorText !== ""; text: root.devices.errorText; color: "red"; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            Text {
                visible: root.devices.showsEmptyNotice
                text: "Зарегистрированные устройства не найдены. Обнови список или повтори попытку позже."
                color: AuthColors.muted; wrapMode: Text.WordWrap; Layout.fillWidth: true
            }
            Repeater {
                model: root.devices.devices
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        Text { text: modelData.icon === "laptopcomputer" ? "▭" : "▯"; Accessible.name: modelData.icon; color: AuthColors.ink }
                        Text { text: modelData.deviceName; textFormat: Text.PlainText; color: AuthColors.ink }
                        Item { Layout.fillWidth: true }
                        Text { visible: modelData.isCurrent; text: "Это устройство"; font.pixelSize: 12; color: AuthColors.muted }
                        Button {
                            visible: !modelData.isCurrent
                            text: "Удалить"
                            enabled: !root.devices.busy
                            onClicked: root.devices.pendingRemoval = modelData.id
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: Qt.rgba(0, 0, 0, 0.1) }
                }
            }
            Button { text: "Обновить список"; enabled: !root.devices.busy; onClicked: root.devices.startLoad() }
        }
    }

    Dialog {
        visible: root.devices.pendingRemoval !== ""
        anchors.centerIn: parent
        modal: true
        title: "Удалить устройство из списка?"
        Label { text: "Записи аккаунта сохранятся. При повторном входе устройство можно подключить снова."; wrapMode: Text.WordWrap; width: 360 }
        footer: DialogButtonBox {
            Button { text: "Удалить"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Отмена"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: root.devices.confirmRemoval()
        onRejected: root.devices.pendingRemoval = ""
    }
}
