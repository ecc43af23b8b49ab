// The collapsible search: a 36 wide magnifying glass when closed; open, a capsule with the
// field, the clear button (with text) and the glass. CollectionSearchModel holds its rules.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: capsule
    required property CollectionSearchModel search
    readonly property bool open: search.expanded
    objectName: "collectionSearch"
    implicitHeight: 36
    implicitWidth: 36
    radius: height / 2
    color: open ? Theme.controlFill : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 160 } }

    // Only the search of the page shown acts: a page that is leaving (disabled while it fades
    // out) would take the focus from the shown page's field, and that loss closes the search.
    Connections {
        target: capsule.search
        enabled: capsule.enabled
        function onFocusRequested() { Qt.callLater(capsule.takeFocus) }
        function onFocusReleased() { field.focus = false }
    }
    function takeFocus() {
        if (capsule.open && capsule.enabled)
            field.forceActiveFocus()
    }
    Component.onCompleted: if (open) Qt.callLater(capsule.takeFocus)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: capsule.open ? 14 : 0
        anchors.rightMargin: capsule.open ? 4 : 0
        spacing: 6
        InputField {
            id: field
            objectName: "searchField"
            visible: capsule.open
            Layout.fillWidth: true
            boxed: false
            font.pixelSize: 13
            color: Theme.primaryInk
            placeholderText: capsule.search.placeholder
            placeholderTextColor: Theme.secondaryInk
            Accessible.name: capsule.search.placeholder
            text: capsule.search.query
            onTextEdited: capsule.search.query = text
            Keys.onEscapePressed: capsule.search.dismissSearch()
            onActiveFocusChanged: if (!activeFocus && capsule.enabled) capsule.search.focusLost()
        }
        SymbolButton {
            objectName: "searchClear"
            focusPolicy: Qt.TabFocus // a click leaves the focus in the field
            visible: capsule.open && capsule.search.query !== ""
            symbol: "xmark.circle.fill"
            color: Theme.secondaryInk
            Accessible.name: "Очистить поиск"
            onClicked: capsule.search.clearQuery()
        }
        SymbolButton {
            showsFocusRing: false // rings its own shape
            id: glass
            objectName: "mac-search-toggle"
            focusPolicy: Qt.TabFocus // a click must not end the search by taking the field's focus
            Layout.preferredWidth: 32
            Layout.preferredHeight: 36
            symbol: "magnifyingglass"
            symbolSize: 17
            Accessible.name: capsule.search.placeholder
            HoverTip { text: capsule.search.help }
            onClicked: capsule.search.toggleSearch()
            FocusRing { control: glass; shapeRadius: 9; outset: 0 }
        }
    }
}
