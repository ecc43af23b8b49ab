// The iPhone entry of the sidebar; the companion devices are not known on this computer, so
// the window never shows it. The engagement workspace replaces it.
import QtQuick

Item {
    objectName: "IPhoneSidebarItem"
    implicitHeight: 48
}
