#pragma once
// @brief Paints a frame of an animated drawing in one piece on a worker thread. Qt's raster
// engine hands every large batch of antialiased spans to the global thread pool and waits
// for it, so a frame of many small shapes pays for dozens of thread wake-ups; painted on a
// pool thread, the engine fills inline and the frame pays for one. The drawing lands in a
// transparent layer of the target's size that is then laid over the target.
//
//   paintInLayer(*painter, [&](QPainter &g) { drawMenuGlyph(g, glyph, p, color); });

#include <functional>

class QPainter;

namespace vesko::controls {

/// Runs `draw` with a painter that has `painter`'s transform and hints, onto `painter`'s
/// device. Erasing (CompositionMode_Clear) clears only what `draw` itself painted. Draws
/// directly where no layer helps: off the raster engine, on a pool thread, or when every
/// pool thread is busy.
void paintInLayer(QPainter &painter, const std::function<void(QPainter &)> &draw);

} // namespace vesko::controls
