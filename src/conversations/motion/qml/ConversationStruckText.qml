// A next step's text with a strike-through line that grows from the leading edge when the
// step is done and shrinks back when it is not. The lines come from the text's own layout.
import QtQuick
import Vesko.Controls
import Vesko.ConversationMotion

Item {
    id: root

    required property string text
    required property bool done
    property color strike: Theme.secondaryInk
    property color color: Theme.primaryInk
    property font font: Qt.font({ pixelSize: 13 })
    property bool reduceMotion: Theme.reduceMotion

    implicitWidth: base.implicitWidth
    implicitHeight: base.implicitHeight

    Text {
        id: base
        width: root.width > 0 ? root.width : implicitWidth
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: root.color
    }

    ConversationTextLines {
        id: lines
        text: root.text
        font: root.font
        width: base.width
    }

    // The line shows only under this leading-aligned mask.
    Item {
        id: mask
        objectName: "strikeMask"
        property real reveal: root.done ? 1 : 0.0001
        width: base.width * reveal
        height: base.height
        clip: true
        Accessible.ignored: true
        Behavior on reveal {
            enabled: !root.reduceMotion
            SequentialAnimation {
                PauseAnimation { duration: root.done ? 100 : 0 }
                NumberAnimation { duration: root.done ? 380 : 150; easing.type: root.done ? Easing.InOutCubic : Easing.OutCubic }
            }
        }
        Repeater {
            model: lines.lines
            Rectangle {
                required property rect modelData
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                color: root.strike
            }
        }
    }
}
