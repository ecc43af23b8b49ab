// The sidebar's trash counter: how many notes and conversations are in the trash.
import QtQuick
import Vesko.Controls
import Vesko.Notes

Text {
    required property TrashCountModel count
    text: count.text
    visible: text !== ""
    font.pixelSize: 12
    color: Theme.secondaryInk
}
