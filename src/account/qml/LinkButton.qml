import QtQuick
import QtQuick.Controls

Button {
    id: link
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (link.enabled) { if (link.checkable) link.toggle(); link.clicked() }
    required property var content
    required property string title
    enabled: !content.isBusy
    flat: true
    padding: 2
    Accessible.name: link.title
    contentItem: Text {
        text: link.title
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AuthColors.accent
        opacity: link.down ? 0.65 : (link.enabled ? 1 : 0.5)
    }
    background: null
}
