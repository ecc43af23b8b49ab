// A settings row with the kit's picker of the four writing styles.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings

RowLayout {
    id: row
    required property string title
    required property var options      // titles, in the styles' order
    required property int selection
    property string missingSelectionTitle: qsTr("Не выбрано")
    signal chosen(int style)
    spacing: 18

    Text {
        text: row.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.primaryInk
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
    // A refused store keeps the old style: the picker shows what the model holds.
    SettingsPicker {
        objectName: "stylePicker"
        Layout.preferredWidth: 190
        title: row.title
        options: row.options.map((t, i) => ({ value: i, title: t }))
        selection: row.selection
        missingSelectionTitle: row.missingSelectionTitle
        onChosen: (value) => row.chosen(value)
    }
}
