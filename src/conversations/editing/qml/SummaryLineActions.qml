// A summary line with its edit (and delete) buttons to the right, shown once the pointer has
// rested 0.18 s on the line and hidden at once while the summary scrolls.
//
//   SummaryLineActions { width: parent.width; isScrolling: activity.moving; removable: true
//                           onEdit: ...; onRemove: ...; Text { text: line } }
import QtQuick
import QtQuick.Controls
import Vesko.Controls
import Vesko.ConversationEditing

Item {
    id: line
    property bool isScrolling: false
    property bool removable: true
    default property alias content: holder.data
    readonly property bool shown: dwell.shown
    signal edit()
    signal remove()

    implicitHeight: Math.max(holder.childrenRect.height, buttons.height)

    HoverDwell {
        id: dwell
        pointerInside: hover.hovered
        scrolling: line.isScrolling
    }
    HoverHandler { id: hover }

    Item {
        id: holder
        width: line.width - buttons.width - 8
        height: childrenRect.height
    }
    Row {
        id: buttons
        anchors.right: parent.right
        spacing: 2
        opacity: line.shown ? 1 : 0
        enabled: line.shown
        Behavior on opacity {
            enabled: !line.isScrolling && !Theme.reduceMotion
            NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
        }
        SymbolButton {
            objectName: "editLine"
            width: 26; height: 26
            symbol: "pencil"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.secondaryInk
            Accessible.name: "Изменить пункт итогов"
            HoverTip { text: "Изменить" }
            onClicked: line.edit()
        }
        SymbolButton {
            objectName: "removeLine"
            visible: line.removable
            width: 26; height: 26
            symbol: "trash"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.secondaryInk
            Accessible.name: "Удалить пункт итогов"
            HoverTip { text: "Удалить" }
            onClicked: line.remove()
        }
    }
}
