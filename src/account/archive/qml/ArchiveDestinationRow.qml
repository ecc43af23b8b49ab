// One destination of the archive: the selection mark, its symbol, title and description; the
// whole row is one button.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: row
    property string value
    property bool chosen: false
    property string symbol
    property string title
    property string detail
    signal choose()

    implicitHeight: content.implicitHeight + 32
    opacity: enabled ? 1 : 0.55
    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.checked: row.chosen
    Accessible.name: row.title
    Accessible.description: row.detail
    onClicked: row.choose()

    contentItem: Item {}
    background: Item {
        FocusRing { control: row; shapeRadius: 12; outset: 0 }
        Row {
            id: content
            x: 16
            y: 16
            width: row.width - 32
            spacing: 12
            SymbolIcon {
                y: 2
                width: 18
                height: 18
                symbol: row.chosen ? "largecircle.fill.circle" : "circle"
                color: row.chosen ? Theme.accentGreen : Theme.secondaryInk
            }
            SymbolIcon {
                y: 2
                width: 22
                height: 18
                symbol: row.symbol
                color: Theme.secondaryInk
            }
            Column {
                width: content.width - 18 - 22 - 24
                spacing: 5
                Text {
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryInk
                }
                Text {
                    width: parent.width
                    text: row.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.secondaryInk
                }
            }
        }
    }
}
