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
    // A disabled control is no Tab stop, and a screen reader hears it as not focusable (its
    // role alone would say focusable).
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    Accessible.role: Accessible.Link
    Accessible.name: text
    HoverTip { text: url.toString(); shown: hover.hovered }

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
