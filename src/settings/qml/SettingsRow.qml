// A settings row: the title (and detail) on the leading side, one control on the trailing side,
// the control under the title when the title would get less than 150. Give the control as the
// row's `control` (one item; wrap a multi-part control in a Row).
//
//   SettingsRow { title: "Язык диктовки"; controlWidth: 200; control: SettingsPicker { ... } }
import QtQuick
import Vesko.Controls
import Vesko.Settings

Item {
    id: row
    property string title
    property string detail
    property real controlWidth: 200
    property Item control
    readonly property alias stacked: layout.stacked

    width: parent ? parent.width : implicitWidth
    implicitWidth: layout.implicitWidth + 32
    implicitHeight: Math.max(30, layout.implicitHeight) + 20
    Accessible.name: title

    onControlChanged: if (control) control.parent = layout

    SettingsRowLayout {
        id: layout
        objectName: "settingsRowLayout"
        x: 16
        y: 10 + Math.max(0, (30 - implicitHeight) / 2)
        width: row.width - 32
        height: implicitHeight
        // A picker is never narrower than its longest choice.
        controlWidth: row.control && row.control.fittingWidth !== undefined ? Math.max(row.controlWidth, row.control.fittingWidth) : row.controlWidth
        spacing: 18
        minimumLabel: 150
        stackedSpacing: 10

        Item {
            // The ideal width is the unwrapped title's (or detail's), not the width given.
            implicitWidth: Math.max(titleText.implicitWidth, detailText.visible ? detailText.implicitWidth : 0)
            implicitHeight: labels.implicitHeight
            Column {
                id: labels
                width: parent.width
                spacing: 4
                Text {
                    id: titleText
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.primaryInk
                }
                Text {
                    id: detailText
                    width: parent.width
                    visible: row.detail.length > 0
                    text: row.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
            }
        }
    }
}
