// The quiet text button of every stage ("Настрою позже", "Назад"): green, 13 semibold, across
// the column so its title is centred, at 0.65 opacity while pressed.
import QtQuick
import QtQuick.Templates as T

T.Button {
    id: button
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Accessible.name: button.text
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 6
    font.pixelSize: 13
    font.weight: Font.DemiBold
    opacity: button.down ? 0.65 : 1
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: button.font.pixelSize
        font.weight: button.font.weight
        font.underline: button.visualFocus
        horizontalAlignment: Text.AlignHCenter
        color: BetaPalette.green
    }
    background: Item {}
}
