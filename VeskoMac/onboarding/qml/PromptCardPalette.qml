import QtQuick

// The six colours of the prompt cards above the notes; the cards' owner picks them for the
// light and dark appearance.
QtObject {
    // The card's background.
    property color fill: "#ffffff"
    // Borders, icons and their circles, the buttons' background.
    property color ink: "#3d8a5a"
    // Error lines.
    property color accent: "#c2452d"
    // Titles.
    property color text: "#1a1918"
    // Subtitles, placeholders and the close glyph.
    property color secondary: "#6d6c6a"
    // Tiles and fields.
    property color tile: "#f5f4f1"
}
