// The searchable option list: rows with a checkmark on the selected one, one row lit for the
// keyboard, a search field from 13 options on (type-to-select below that). It reports
// chosen(value) or dismissed() and never closes itself. PickerPopover presents it. A screen
// reader hears a list: in a short one the lit row has the focus, so the arrows are read as they
// move; in a searchable one the field keeps the focus and the lit row is told as a notice.
//
//   PickerMenu { width: 230; options: [{value: "ru", title: "Русский"}]; selection: "ru"
//                onChosen: (value) => settings.language = value }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

FocusScope {
    id: picker
    property alias options: menu.options
    property alias selection: menu.selection
    readonly property PickerMenuModel model: menu
    signal chosen(var value)
    signal dismissed()

    implicitWidth: 230
    implicitHeight: column.implicitHeight + 16
    focus: true
    Accessible.role: Accessible.List

    PickerMenuModel {
        id: menu
        onChosen: (value) => picker.chosen(value)
        onDismissed: picker.dismissed()
        onHighlightedChanged: if (picker.activeFocus) Qt.callLater(picker.focusHighlighted)
        onScrollTargetChanged: {
            const r = picker.rowOf(menu.scrollTarget)
            if (r >= 0)
                list.positionViewAtIndex(r, ListView.Contain)
        }
    }

    function rowOf(optionIndex) {
        for (let row = 0; row < list.count; ++row)
            if (menu.data(menu.index(row, 0), PickerMenuModel.OptionIndexRole) === optionIndex)
                return row
        return -1
    }
    // The lit row of a short list takes the focus; Qt tells a screen reader of the list's
    // own focus as the focus of the button it opened from, which stays silent.
    function focusHighlighted() {
        if (menu.searchable || !picker.activeFocus)
            return
        const item = list.itemAtIndex(rowOf(menu.highlighted))
        if (item)
            item.forceActiveFocus()
        else if (!picker.focus || picker.Window.activeFocusItem !== picker)
            picker.forceActiveFocus()
    }
    function move(command) {
        menu.handle(command)
        if (menu.searchable)
            ScreenReaderNotice.say(menu.highlightedTitle)
    }
    function command(key) {
        switch (key) {
        case Qt.Key_Up: picker.move(PickerMenuModel.Up); return true
        case Qt.Key_Down: picker.move(PickerMenuModel.Down); return true
        case Qt.Key_Return:
        case Qt.Key_Enter: menu.handle(PickerMenuModel.Enter); return true
        case Qt.Key_Escape: menu.handle(PickerMenuModel.Escape); return true
        }
        return false
    }

    Component.onCompleted: {
        menu.beginAtPointer()
        const r = rowOf(menu.highlighted)
        if (r >= 0)
            list.positionViewAtIndex(r, ListView.Center)
        if (menu.searchable)
            search.forceActiveFocus()
        else
            Qt.callLater(() => { picker.forceActiveFocus(); picker.focusHighlighted() })
    }

    // Short lists take the keys themselves.
    Keys.onPressed: (event) => {
        if (menu.searchable)
            return
        if (picker.command(event.key)) {
            event.accepted = true
        } else if (event.text.length > 0 && /[\p{L}\p{N}\p{P}\p{S}]/u.test(event.text)) {
            menu.typeSelect(event.text)
            event.accepted = true
        }
    }

    Column {
        id: column
        x: 8; y: 8
        width: picker.width - 16
        spacing: 6

        Rectangle {
            visible: menu.searchable
            width: parent.width
            height: 32
            radius: 8
            color: Theme.controlFill
            Row {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12; height: 12
                    symbol: "magnifyingglass"
                    color: Theme.secondaryInk
                }
                TextInput {
                    id: search
                    objectName: "pickerSearch"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 18
                    clip: true
                    font.pixelSize: 13
                    color: Theme.primaryInk
                    selectionColor: Theme.accentSoft
                    Accessible.name: qsTr("Поиск по списку")
                    onTextEdited: menu.query = text
                    Keys.onPressed: (event) => { if (picker.command(event.key)) event.accepted = true }
                    Text {
                        anchors.fill: parent
                        visible: search.text.length === 0
                        text: qsTr("Поиск")
                        font: search.font
                        color: Theme.secondaryInk
                        elide: Text.ElideRight
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "pickerList"
            width: parent.width
            height: menu.listHeight
            clip: true
            spacing: 2
            model: menu
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false // the arrows move the model's light
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            delegate: PopoverRow {
                id: row
                required property string title
                required property var value
                required property bool selected
                required property bool highlighted
                required property int optionIndex
                width: ListView.view.width
                highlighted: row.highlighted
                tracksHover: false
                showsFocusRing: false
                focusPolicy: Qt.NoFocus
                readonly property int screenReaderRole: Accessible.ListItem
                Accessible.name: title
                Accessible.selectable: true
                Accessible.selected: selected
                onClicked: menu.activate(optionIndex)
                contentItem: Item {
                    implicitHeight: Math.max(40, titleText.implicitHeight)
                    Text {
                        id: titleText
                        anchors.left: parent.left
                        anchors.right: check.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        textFormat: Text.PlainText
                        font: row.font
                        color: row.ink
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    SymbolIcon {
                        id: check
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.selected ? 14 : 0
                        height: 14
                        visible: row.selected
                        symbol: "checkmark"
                        color: Theme.accentGreen
                    }
                }
                HoverHandler {
                    onPointChanged: if (hovered) menu.hover(row.optionIndex, row.mapToGlobal(point.position))
                }
            }

            Text {
                anchors.centerIn: parent
                width: parent.width
                height: 40
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Ничего не найдено")
                font.pixelSize: 13
                color: Theme.secondaryInk
            }
        }
    }
}
