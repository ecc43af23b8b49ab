import QtQuick
import Vesko.Controls

// A plain green text button of the sign-in pages.
SymbolButton {
    id: link
    required property var content
    required property string title
    enabled: !content.isBusy
    padding: 2
    text: link.title
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: AuthColors.accent
    focusRadius: 4
}
