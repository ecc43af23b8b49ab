// A settings row with a pop-up picker of the four writing styles.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    required property string title
    required property var options      // titles, in the styles' order
    required property int selection
    property string missingSelectionTitle: qsTr("Не выбрано")
    signal chosen(int style)

    Label { text: row.title; Layout.fillWidth: true; elide: Text.ElideRight }
    ComboBox {
        Layout.preferredWidth: 190
        model: row.options
        currentIndex: row.selection
        displayText: row.selection >= 0 && row.selection < row.options.length ? row.options[row.selection]
                                                                               : row.missingSelectionTitle
        Accessible.name: row.title
        // The name is the row's: the chosen style is the value a screen reader hears.
        Accessible.description: displayText
        onActivated: index => {
            row.chosen(index)
            // A refused store keeps the old style: show what the model holds.
            currentIndex = Qt.binding(() => row.selection)
        }
    }
}
