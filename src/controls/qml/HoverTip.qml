// The tooltip of every view: one short line of 12 px light text on a dark rounded box, below
// the control it explains (above when `above`), shown after 0.6 s of hover and gone at once
// when the pointer leaves or presses. It floats over the window and its sheets, keeps inside
// the window and lets every click through to what lies under it. It follows its parent's
// hover (`hoverShown`, else `hovered`) unless `shown` is bound. The box is made only while it
// shows: a list of rows with a tip each stays light.
//
//   SymbolButton { symbol: "xmark"; HoverTip { text: "Закрыть" } }
//   MouseArea { hoverEnabled: true; HoverTip { text: "Перетащи"; shown: parent.containsMouse } }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

Item {
    id: tip
    property string text
    property bool shown: control ? (control.hoverShown !== undefined ? control.hoverShown : control.hovered === true) : false
    property bool above: false
    property int delay: 600
    /// The control it explains: the item it is declared in.
    readonly property Item control: parent
    /// The pointer has rested long enough: the box shows.
    property bool armed: false
    readonly property bool showing: loader.item !== null && armed
    // A press on the control ends the tip, as a person's next step.
    readonly property bool pressed: control !== null && control.down === true

    // It takes no room in the rows and layouts of its control.
    visible: false
    width: 0
    height: 0

    onShownChanged: {
        if (shown && !pressed) {
            rest.restart()
        } else {
            rest.stop()
            armed = false
        }
    }
    onPressedChanged: if (pressed) { rest.stop(); armed = false }
    Timer { id: rest; interval: tip.delay; onTriggered: tip.armed = tip.shown && tip.text.length > 0 }

    Loader {
        id: loader
        active: tip.armed
        sourceComponent: Rectangle {
            id: box
            objectName: "hoverTipBox"
            // Over the window's content and its sheets; a plain item, so clicks go through it.
            parent: tip.T.Overlay.overlay
            z: 10000
            readonly property point origin: parent && tip.control ? tip.control.mapToItem(parent, 0, 0) : Qt.point(0, 0)
            width: Math.min(320, label.implicitWidth + 18)
            height: label.implicitHeight + 10
            x: parent ? Math.max(6, Math.min(parent.width - width - 6, Math.round(origin.x + (tip.control.width - width) / 2))) : 0
            y: {
                if (!parent)
                    return 0
                const below = origin.y + tip.control.height + 6
                const over = origin.y - height - 6
                const wanted = tip.above ? over : below
                return Math.round(wanted + height + 6 > parent.height ? over : wanted < 6 ? below : wanted)
            }
            radius: 7
            color: Theme.dark ? Qt.rgba(0.23, 0.25, 0.23, 0.97) : Qt.rgba(0.13, 0.15, 0.14, 0.94)
            border.width: Theme.dark ? 1 : 0
            border.color: Theme.cardBorder
            opacity: 0
            Component.onCompleted: opacity = 1
            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
            Accessible.role: Accessible.ToolTip
            Accessible.name: tip.text

            Text {
                id: label
                x: 9
                y: 5
                width: Math.min(implicitWidth, 320 - 18)
                text: tip.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: Qt.rgba(1, 1, 1, 0.92)
                Accessible.ignored: true
            }
        }
    }
}
