// The decorative end of a workspace page: the thread flourish at the trailing edge, thin and
// faintly green. Place it last in a page's content.
import QtQuick
import Vesko.Controls

Item {
    implicitWidth: 86
    implicitHeight: 30
    Accessible.ignored: true
    ThreadFlourish {
        anchors.right: parent.right
        width: 86; height: 30
        color: Theme.accentGreen
        opacity: 0.28
        lineWidth: 1.6
    }
}
