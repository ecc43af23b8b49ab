// An invisible anchor behind a button, from which the share menu opens when `requested` is
// raised (0.18 s later, only in a visible window, one menu per request). For a file it offers
// a saved copy or the file on the clipboard; a text goes to the application's text sharing.
//
//   ShareAnchor { anchors.fill: button; items: [note.text]; requested: detail.sharing }
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Vesko.Controls

Item {
    id: anchor
    property alias items: model.items
    property alias requested: model.requested
    /// Asks the application to share a text.
    signal shareText(string text)

    ShareAnchorModel {
        id: model
        anchor: anchor
        onPickerRequested: (items) => {
            if (model.filePath() !== "")
                fileMenu.popup(anchor, 0, anchor.height)
            else
                anchor.shareText(String(items[0]))
        }
    }
    PopoverMenu {
        id: fileMenu
        PopoverMenuItem {
            text: "Сохранить копию…"
            symbol: "arrow.down.doc"
            onTriggered: {
                // Where a copy of its kind goes; Qt's own dialog takes the folder once it is open.
                const suggested = model.suggestedCopyURL().toString()
                const folder = suggested.substring(0, suggested.lastIndexOf("/"))
                saveDialog.currentFolder = folder
                saveDialog.selectedFile = suggested
                saveDialog.open()
                saveDialog.currentFolder = folder
                saveDialog.selectedFile = suggested
            }
        }
        PopoverMenuItem { text: "Скопировать файл"; symbol: "doc.on.doc"; onTriggered: model.copyFileToClipboard() }
    }
    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        acceptLabel: "Сохранить"
        onAccepted: model.saveCopy(selectedFile)
    }
}
