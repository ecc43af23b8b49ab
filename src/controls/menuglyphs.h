#pragma once
// @brief The twenty line glyphs of menu rows, each a resting drawing and a one-shot motion
// driven by a progress p from 0 (rest) to 1 (end); every glyph at p = 1 is drawn exactly as at
// p = 0, so the return to rest is invisible. Drawn with QPainter into a 16 × 16 unit square
// (the painter already scaled), in one colour; "erasing" clears what lies under a shape on
// the item's own transparent layer.

#include <QColor>
#include <QString>

class QPainter;

namespace vesko::controls {

enum class MenuGlyph {
    trash, copy, share, pencil, back, folder, refresh, people, person, addPerson, personQuestion,
    scissors, upload, microphone, waveform, speechBubble, textLines, number, folderSettings, stars,
    plain,
};

/// The glyph of a symbol name (exact, case-sensitive); `plain` for any other name.
MenuGlyph menuGlyphFor(const QString &symbol);
/// The length of a glyph's motion in seconds; 0 for `plain`.
double menuGlyphDuration(MenuGlyph glyph);
/// Draws `glyph` at progress `p` (held to 0 ... 1) in `color`; `plain` draws nothing.
void drawMenuGlyph(QPainter &painter, MenuGlyph glyph, double p, const QColor &color);

} // namespace vesko::controls
