// The title row of the notes and dictionary: the title and the green action button, then the
// collapsible search; the open search takes the whole row.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Item {
    id: header
    required property CollectionSearchModel search
    required property string title
    required property string actionTitle
    required property string actionSymbol
    property bool actionDisabled: false
    signal action()
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 6
        Text {
            visible: !header.search.expanded
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.titleFont
            color: Theme.primaryInk
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ToolbarIconButton {
            objectName: "mac-collection-add"
            visible: !header.search.expanded
            accent: true
            symbol: header.actionSymbol
            enabled: !header.actionDisabled
            Accessible.name: header.actionTitle
            HoverTip { text: header.actionTitle }
            onClicked: header.action()
        }
        CollectionSearch {
            search: header.search
            Layout.fillWidth: header.search.expanded
            Layout.preferredWidth: header.search.expanded ? -1 : 36
        }
    }
}
