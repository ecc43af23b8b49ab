// A section whose content is not built yet: its name and a short line.
import QtQuick
import Vesko.Controls
import Vesko.Settings

Column {
    id: root
    property string title
    spacing: 10
    SettingsGroup {
        width: root.width
        title: root.title
        Item {
            width: parent.width
            height: note.implicitHeight + 28
            SettingsNote {
                id: note
                x: 16
                y: 14
                width: parent.width - 32
                text: "Этот раздел появится в следующей версии."
            }
        }
    }
}
