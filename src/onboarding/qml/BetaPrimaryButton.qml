// The welcome flow's main button: full width, at least 52 high, white on green when enabled,
// muted on the line colour when not, at 0.8 opacity while pressed.
//
//   BetaPrimaryButton { text: "Попробовать диктовку"; onClicked: model.advanceSetup() }
import QtQuick
import QtQuick.Templates as T

T.Button {
    id: button
    // Named for screen readers, the button no longer takes their press by itself.
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Accessible.name: button.text
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(52, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    font: BetaPalette.headlineFont
    opacity: button.down ? 0.8 : 1
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? "white" : BetaPalette.muted
    }
    background: Rectangle {
        radius: 16
        color: button.enabled ? BetaPalette.accent : BetaPalette.line
        border.width: button.visualFocus ? 2 : 0
        border.color: BetaPalette.ink
    }
}
