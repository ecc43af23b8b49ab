// The text button of every conversation screen: a capsule 34 px high, green with white text
// when `primary`, neutral with the primary ink otherwise; one line at its ideal width; 0.45
// opacity when disabled, 0.8 while pressed. The role never changes the look.
//
//   ConversationButtonStyle { text: "Повторить"; primary: true; onClicked: ... }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.AbstractButton {
    id: control
    Accessible.onPressAction: if (control.enabled) control.clicked()
    property bool primary: false
    property string symbol

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 14
    font.weight: Font.DemiBold
    leftPadding: 16
    rightPadding: 16
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 34
    opacity: !enabled ? 0.45 : down ? 0.8 : 1
    Accessible.name: text

    SymbolEffect { id: press; active: control.down }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        ButtonLabel {
            id: label
            anchors.centerIn: parent
            text: control.text
            color: control.primary ? "white" : Theme.primaryInk
            font: control.font
            bounces: press.count
            symbol: control.symbol
            elide: Text.ElideNone
        }
    }
    background: Rectangle {
        implicitHeight: 34
        radius: height / 2
        color: control.primary ? ConversationPalette.summaryTint : ConversationPalette.neutralFill
        FocusRing { control: control; shapeRadius: height / 2; outset: 3 }
    }
}
