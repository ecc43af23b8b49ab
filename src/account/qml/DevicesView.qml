// The account's devices, in a 480 × 400 sheet of the account section: this computer marked,
// every other device removable after a confirmation, one message line for every failure.
//
//   DevicesView { devices: workspace.devices; onDone: sheet.close() }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.Settings

Item {
    id: root
    required property var devices
    signal done()
    implicitWidth: 480
    implicitHeight: 400

    Rectangle { anchors.fill: parent; radius: 14; color: Theme.workspaceBackground }
    Component.onCompleted: root.devices.startLoad()

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 24
            y: 24
            width: root.width - 48
            spacing: 20

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, doneButton.implicitHeight)
                Text {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Устройства"
                    font.pixelSize: 20
                    font.bold: true
                    color: Theme.primaryInk
                }
                ActionButton {
                    id: doneButton
                    objectName: "devicesDone"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Готово"
                    onClicked: { root.devices.cancelLoad(); root.done() }
                }
            }
            Spinner { visible: root.devices.busy; running: visible; width: 20; height: 20 }
            SettingsNote {
                objectName: "devicesError"
                visible: root.devices.errorText !== ""
                width: parent.width
                error: true
                font.pixelSize: 13
                text: root.devices.errorText
            }
            SettingsNote {
                visible: root.devices.showsEmptyNotice
                width: parent.width
                font.pixelSize: 13
                text: "Зарегистрированные устройства не найдены. Обнови список или повтори попытку позже."
            }
            Column {
                width: parent.width
                Repeater {
                    model: root.devices.devices
                    delegate: Column {
                        required property var modelData
                        width: column.width
                        Item {
                            width: parent.width
                            height: Math.max(32, name.implicitHeight) + 16
                            SymbolIcon {
                                id: icon
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18; height: 18
                                symbol: modelData.icon
                                color: Theme.secondaryInk
                                Accessible.name: modelData.icon === "laptopcomputer" ? "Компьютер" : "Телефон"
                            }
                            Text {
                                id: name
                                anchors.left: icon.right
                                anchors.leftMargin: 10
                                anchors.right: trailing.left
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.deviceName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                color: Theme.primaryInk
                            }
                            Item {
                                id: trailing
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: modelData.isCurrent ? current.implicitWidth : remove.implicitWidth
                                height: remove.implicitHeight
                                Text {
                                    id: current
                                    visible: modelData.isCurrent
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Это устройство"
                                    font.pixelSize: 12
                                    color: Theme.secondaryInk
                                }
                                ActionButton {
                                    id: remove
                                    visible: !modelData.isCurrent
                                    anchors.right: parent.right
                                    text: "Удалить"
                                    destructive: true
                                    enabled: !root.devices.busy
                                    onClicked: {
                                        root.devices.pendingRemoval = modelData.id
                                        confirmation.open()
                                    }
                                }
                            }
                        }
                        SettingsDivider { width: parent.width }
                    }
                }
            }
            ActionButton {
                objectName: "devicesRefresh"
                text: "Обновить список"
                enabled: !root.devices.busy
                onClicked: root.devices.startLoad()
            }
        }
    }

    ConfirmationSheet {
        id: confirmation
        title: "Удалить устройство из списка?"
        message: "Записи аккаунта сохранятся. При повторном входе устройство можно подключить снова."
        actionTitle: "Удалить"
        destructive: true
        onConfirmed: root.devices.confirmRemoval()
        onClosed: if (!decided) root.devices.pendingRemoval = ""
    }
}
