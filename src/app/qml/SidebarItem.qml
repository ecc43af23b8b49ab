// One tab row of the sidebar, 42 high: icon and (expanded) title; the trash row adds its
// counter. Selected: green ink on the selection fill; hovered: the hover fill. The icon of a
// tab that becomes selected bounces once.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Notes
import Vesko.App

T.AbstractButton {
    id: row
    required property AppModel appModel
    required property int tabValue
    required property string tabTitle
    required property string tabSymbol
    required property bool expanded
    // The trash's counter, shown on the trash row; none without a trash.
    property TrashCountModel trashCount: null
    readonly property bool selected: appModel.selectedTab === tabValue
    property int pulse: 0

    implicitHeight: 42
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: expanded ? 12 : 0
    rightPadding: leftPadding
    // One of the sections, the shown one checked: what a screen reader says of a radio button.
    readonly property int screenReaderRole: Accessible.RadioButton
    Accessible.checked: selected
    // The button's own state too: Qt Quick puts it over the line above as a reader connects.
    checked: selected
    Accessible.name: tabTitle
    // A button's children are not read out: the trash row tells its count itself.
    Accessible.description: tabValue === AppModel.Trash && trashCount !== null ? trashCount.text : ""
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (row.enabled) row.clicked()
    HoverTip { text: tabTitle }
    onClicked: appModel.selectedTab = tabValue

    Connections {
        target: row.appModel
        function onSelectedTabChanged() {
            if (row.appModel.selectedTab === row.tabValue && !Theme.reduceMotion)
                row.pulse += 1
        }
    }

    background: Rectangle {
        radius: 10
        color: row.selected ? Theme.accentSoft
             : row.hovered ? Qt.rgba(Theme.controlFill.r, Theme.controlFill.g, Theme.controlFill.b, 0.6)
             : "transparent"
        FocusRing { control: row; shapeRadius: 10; outset: 2 }
    }

    contentItem: Row {
        spacing: 10
        readonly property color ink: row.selected ? Theme.accentInk : Theme.primaryInk
        Item {
            width: row.expanded ? 22 : row.availableWidth
            height: row.availableHeight
            BouncingSymbol {
                anchors.centerIn: parent
                symbol: row.tabSymbol
                size: 19
                color: parent.parent.ink
                bounces: row.pulse
                downward: false
            }
        }
        Text {
            visible: row.expanded
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 32 - (counter.visible ? counter.width + 6 : 0)
            text: row.tabTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            color: parent.ink
        }
        Loader {
            id: counter
            objectName: "mac-trash-count"
            anchors.verticalCenter: parent.verticalCenter
            active: row.tabValue === AppModel.Trash && row.trashCount !== null
            visible: row.expanded && item !== null && item.text !== ""
            sourceComponent: TrashCount { count: row.trashCount }
        }
    }
}
