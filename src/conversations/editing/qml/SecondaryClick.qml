// Catches secondary clicks (the right button) over its parent and reports where they fell as
// a unit point of its own bounds (origin at the top leading corner). Left clicks, hovering
// and the wheel reach the items beneath.
//
//   SecondaryClick { anchors.fill: parent; onSecondaryClicked: (point) => menu.openAt(point) }
import QtQuick

MouseArea {
    id: catcher
    signal secondaryClicked(point unit)

    acceptedButtons: Qt.RightButton
    hoverEnabled: false
    preventStealing: false
    onPressed: (mouse) => {
        const unit = catcher.width > 0 && catcher.height > 0
            ? Qt.point(mouse.x / catcher.width, mouse.y / catcher.height) : Qt.point(0.5, 0.5)
        catcher.secondaryClicked(unit)
    }
}
