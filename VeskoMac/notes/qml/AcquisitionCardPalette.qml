// The colours of every card above the notes list, read again whenever they are drawn, so a
// change of appearance recolours the cards at once.
//
//   MacWelcomeCard { palette: AcquisitionCardPalette {} }
import QtQuick
import Vesko.Controls

QtObject {
    readonly property color fill: Theme.cardBackground
    readonly property color ink: Theme.accentInk
    readonly property color accent: Theme.warmOrange
    readonly property color text: Theme.primaryInk
    readonly property color secondary: Theme.secondaryInk
    readonly property color tile: Theme.workspaceBackground
    readonly property color focus: Theme.accentGreen
}
