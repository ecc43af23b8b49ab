// The badge "Все шаги сделаны" beside the next steps once every step is ticked; eight dots
// burst out from behind it when the last step was ticked just now. It grows in from 0.6 while
// it fades in.
import QtQuick
import Vesko.Controls
import Vesko.Conversations
import Vesko.ConversationMotion

Item {
    id: root

    property color tint: Theme.accentInk
    property color surface: Theme.accentSoft
    property font font: Qt.font({ pixelSize: 11.5, weight: Font.DemiBold })

    implicitWidth: capsule.width
    implicitHeight: capsule.height
    Accessible.role: Accessible.StaticText
    Accessible.name: "Все шаги сделаны"
    scale: 0.6 + 0.4 * burst.entrance
    opacity: burst.entrance

    ConversationBurstMotion {
        id: burst
        lastChecked: ConversationCheckmarks.lastCheckedAt
    }
    Component.onCompleted: burst.arrive()

    Repeater {
        model: burst.reduceMotion ? 0 : 8
        Rectangle {
            required property int index
            readonly property real angle: index * 0.125 * 2 * Math.PI
            width: 4
            height: 4
            radius: 2
            color: root.tint
            x: capsule.width / 2 - 2 + 46 * Math.cos(angle) * burst.progress
            y: capsule.height / 2 - 2 + 20 * Math.sin(angle) * burst.progress
            opacity: 0.9 * (1 - burst.progress)
        }
    }

    Rectangle {
        id: capsule
        width: label.implicitWidth + 18
        height: label.implicitHeight + 6
        radius: height / 2
        color: root.surface
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                symbol: "checkmark.seal.fill"
                color: root.tint
                width: root.font.pixelSize
                height: root.font.pixelSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Все шаги сделаны"
                font: root.font
                color: root.tint
            }
        }
    }
}
