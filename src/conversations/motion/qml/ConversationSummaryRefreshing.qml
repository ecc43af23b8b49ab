// A block being refreshed: while active its content is dimmed, disabled (clicks and edits do
// nothing) and a band of light sweeps over it every 3.2 s. Under reduce motion it is dimmed
// and disabled without the band, and the dimming does not fade.
//
//   ConversationSummaryRefreshing { active: refreshing; tint: palette.summaryTint
//       ColumnLayout { width: parent.width; ... } }
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    property bool active: false
    property color tint: Theme.accentGreen
    property bool dark: Theme.dark
    property bool reduceMotion: Theme.reduceMotion
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    Item {
        id: body
        objectName: "refreshing-content"
        anchors.fill: parent
        enabled: !root.active
        opacity: root.active ? (root.dark ? 0.6 : 0.52) : 1
        Behavior on opacity {
            enabled: !root.reduceMotion
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }
    Loader {
        objectName: "refreshing-band"
        anchors.fill: parent
        active: root.active && !root.reduceMotion
        sourceComponent: ConversationRefreshBand {
            tint: root.tint
            dark: root.dark
            Accessible.ignored: true
        }
    }
}
