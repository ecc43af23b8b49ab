// A capsule naming the shown version that opens the menu of all versions (two or more).
import QtQuick
import Vesko.Controls

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: button
    property var versions: []
    property var selection: null
    signal selected(var id)
    readonly property string currentTitle: VersionChoices.currentTitle(versions, selection)

    implicitWidth: 124
    implicitHeight: 40
    Accessible.name: qsTr("Версия текста: ") + currentTitle
    onClicked: menu.opened ? menu.close() : menu.open()

    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.controlFill
            FocusRing { control: button; shapeRadius: height / 2; outset: 3 }
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 124 - 24 - 15)
                text: button.currentTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.primaryInk
            }
            BouncingSymbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.down"
                size: 9
                color: Theme.primaryInk
                bounces: button.presses
            }
        }
    }

    PickerPopover {
        id: menu
        anchor: button
        options: VersionChoices.menuOptions(button.versions)
        selection: button.selection
        onChosen: (value) => { button.selected(value); close() }
    }
}
