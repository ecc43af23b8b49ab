// Where a note's text was inserted: the application's icon (an arrow without one) and its
// name, or for a page the globe and the site as the call badges name it (a known meeting
// site's name, else the host), on one line, with the badge text ("Вставлено на … в …") as
// tooltip. Nothing without a record.
//
//   InsertionBadge { insertion: note.insertion; maximumWidth: 180 }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Item {
    id: badge
    property var insertion: ({})
    property real maximumWidth: 180
    readonly property string text: insertion.text ?? ""
    readonly property bool onSite: (insertion.site ?? "") !== ""
    /// The width it takes when nothing limits it (the icon, the gap and the whole name), not
    /// bound to `maximumWidth`, so a caller may choose that limit from it.
    readonly property real naturalWidth: 14 + row.spacing + name.implicitWidth
    // Squeezed, the name is cut short; with no room for more than the icon it is left out.
    visible: text !== "" && maximumWidth >= 36
    clip: true
    implicitWidth: visible ? Math.min(maximumWidth, row.implicitWidth) : 0
    implicitHeight: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 14; height: 14
            Image {
                id: icon
                anchors.fill: parent
                visible: status === Image.Ready
                source: badge.visible && !badge.onSite ? (badge.insertion.icon ?? "") : ""
                sourceSize: Qt.size(28, 28)
                smooth: true
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: !icon.visible
                width: 11; height: 11
                symbol: badge.onSite ? "globe" : "arrow.up.right"
                color: Theme.secondaryInk
            }
        }
        Text {
            id: name
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, badge.maximumWidth - 18))
            text: badge.onSite ? (badge.insertion.siteName || badge.insertion.site) : (badge.insertion.name ?? "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.secondaryInk
        }
    }
    HoverHandler { id: hover }
    HoverTip { text: badge.text; shown: hover.hovered }
}
