// The colours of every prompt card above the notes list (the welcome, invite, name and
// acquisition cards), read again whenever they are drawn, so a change of appearance recolours
// the cards at once. The owner of a card may set other colours for the same roles.
//
//   WelcomeCard { cardPalette: AcquisitionCardPalette {} }
import QtQuick
import Vesko.Controls

QtObject {
    // The card's background.
    property color fill: Theme.cardBackground
    // Borders, icons and their circles, the buttons' background.
    property color ink: Theme.accentInk
    // Error lines.
    property color accent: Theme.warmOrange
    // Titles.
    property color text: Theme.primaryInk
    // Subtitles, placeholders and the close glyph.
    property color secondary: Theme.secondaryInk
    // Tiles and fields.
    property color tile: Theme.workspaceBackground
    property color focus: Theme.accentGreen
}
