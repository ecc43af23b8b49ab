// The hairline between groups of a PopoverMenu's rows.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls

T.MenuSeparator {
    implicitWidth: 160
    implicitHeight: topPadding + bottomPadding + 1
    topPadding: 4
    bottomPadding: 4
    leftPadding: 8
    rightPadding: 8
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.cardBorder
        opacity: 0.7
    }
}
