// "Экспорт и данные": the archive view of the signed-in account. Another account gets a new
// view over its own model (the old one cancels its run as it goes); signed out, a short note.
import QtQuick
import Vesko.Controls
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property SettingsWorkspaceModel workspace
    readonly property var current: workspace.archive
    spacing: 10

    function rebuild() {
        // The model is handed over once, not bound, so a departing view never sees the next
        // account's model.
        if (root.current)
            host.setSource("qrc:/Vesko/AccountArchive/AccountArchiveView.qml", { model: root.current })
        else
            host.source = ""
    }
    onCurrentChanged: rebuild()
    Component.onCompleted: rebuild()

    Loader {
        id: host
        objectName: "archiveHost"
        width: root.width
    }

    SettingsGroup {
        width: root.width
        visible: !root.current
        title: "Экспорт и данные"
        Item {
            width: parent.width
            height: note.implicitHeight + 28
            SettingsNote {
                id: note
                x: 16
                y: 14
                width: parent.width - 32
                text: "Войди в аккаунт, чтобы сохранить архив своих записей."
            }
        }
    }
}
