// A green inline link with a small arrow, underlined while the pointer is over it; a click
// opens the address in the default browser. The pointing hand belongs to the hover handler, so
// it never outlives the link.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: link
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (link.enabled) { if (link.checkable) link.toggle(); link.clicked() }
    property url url
    readonly property bool hoverShown: hover.hovered

    padding: 0
    focusPolicy: Qt.StrongFocus
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    Accessible.role: Accessible.Link
    Accessible.name: text
    T.ToolTip.visible: hover.hovered
    T.ToolTip.text: url.toString()
    T.ToolTip.delay: 600

    onClicked: Qt.openUrlExternally(url)

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }

    contentItem: Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: link.font.pixelSize
            font.underline: link.hoverShown
            color: Theme.accentInk
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.right"
            width: 10
            height: 10
            color: Theme.accentInk
        }
    }
    FocusRing { control: link; shapeRadius: 4; outset: 3 }
}
