// A one-line text field of the profile forms, with a rounded border.
import QtQuick
import QtQuick.Controls
import Vesko.Controls

TextField {
    implicitWidth: 190
    font.pixelSize: 13
    color: Theme.primaryInk
    placeholderTextColor: Theme.secondaryInk
    selectByMouse: true
    background: Rectangle { radius: 6; color: Theme.raisedFill; border.color: activeFocus ? Theme.accentGreen : Theme.cardBorder }
}
