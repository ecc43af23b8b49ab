// An invisible anchor behind a button, from which the share menu opens when `requested` is
// raised (0.18 s later, only in a visible window, one menu per request). For a file it offers
// a saved copy or the file on the clipboard; a text goes to the application's text sharing.
//
//   MacShareAnchor { anchors.fill: button; items: [note.text]; requested: detail.sharing }
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Vesko.Notes

Item {
    id: anchor
    property alias items: model.items
    property alias requested: model.requested
    /// Asks the application to share a text.
    signal shareText(string text)

    MacShareAnchorModel {
        id: model
        anchor: anchor
        onPickerRequested: (items) => {
            if (model.filePath() !== "")
                fileMenu.popup(anchor, 0, anchor.height)
            else
                anchor.shareText(String(items[0]))
        }
    }
    Menu {
        id: fileMenu
        MenuItem { text: "Сохранить копию…"; onTriggered: saveDialog.open() }
        MenuItem { text: "Скопировать файл"; onTriggered: model.copyFileToClipboard() }
    }
    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        onAccepted: model.saveCopy(selectedFile)
    }
}
