// A read-only value beside its title (13 px, secondary, right-aligned when it wraps).
import QtQuick
import Vesko.Controls

SettingsRow {
    id: row
    property string value
    controlWidth: 190
    control: Text {
        text: row.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 13
        color: Theme.secondaryInk
    }
}
