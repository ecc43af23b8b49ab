// The number of items in the trash, in small secondary digits; nothing when it is empty.
// Until the trash lands it knows of no items.
import QtQuick
import Vesko.Controls

Text {
    property int count: 0
    text: count > 0 ? String(count) : ""
    font.pixelSize: 11
    color: Theme.secondaryInk
}
