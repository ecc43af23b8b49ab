import QtQuick
import QtQuick.Controls
import Vesko.Overlay

// A scrollable text card with an optional primary button.
Item {
    id: card
    property string text
    property string actionTitle: ""
    property bool hasAction: false
    signal action()
    property real cardWidth: 320
    width: cardWidth
    height: column.implicitHeight + 24
    Accessible.role: Accessible.Grouping

    PanelSurface { anchors.fill: parent; radius: 14 }
    Column {
        id: column
        x: 14
        y: 12
        width: card.width - 28
        spacing: 10
        Flickable {
            id: flick
            width: parent.width
            height: Math.min(Math.max(body.implicitHeight, 16), 96)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Text {
                id: body
                width: flick.width
                text: card.text
                // A plain Text is not on the accessibility bus by itself; the card's reason is.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: CapsulePalette.ink
                font.pixelSize: 12
                lineHeightMode: Text.FixedHeight
                lineHeight: 17
            }
        }
        Loader {
            anchors.right: parent.right
            active: card.hasAction && card.actionTitle !== ""
            sourceComponent: PrimaryButton { text: card.actionTitle; onClicked: card.action() }
        }
    }
}
