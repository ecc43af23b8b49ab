#pragma once
// @brief Draws one frame of the sidebar logo: the backdrop, the symbol with its cheeks, mouth
// and caterpillar head, the five letters with their eyes, and the foreground decorations, for
// an effect at a time (none: the resting logo). The same inputs give the same picture.

#include "logochoreography.h"

#include <QColor>

#include <cstdint>
#include <optional>

class QPainter;

namespace vesko::controls {

struct LogoFrame {
    std::optional<LogoEffect> effect;
    double time = 0;
    std::uint64_t seed = 0;
    double floorDepth = 120;
    const LogoMetrics *metrics = nullptr;
    /// The scheme's colours the logo takes: the letters, the "z"s, the bubble.
    QColor primaryInk = Qt::black;
    QColor secondaryInk = Qt::gray;
    QColor bubbleSurface = Qt::white;
};

/// The logo's own size: the word's width + 42 by the metrics' height.
QSizeF logoSize(const LogoMetrics &metrics);
void paintLogoFrame(QPainter &painter, const LogoFrame &frame);
/// Paints the frame as the logo item does: a frame with echo's wide translucent rings in one
/// piece on a pool thread (see paintInLayer), every other frame directly, since a thread
/// hand-off costs more than its few small fills.
void paintLogoFrameForDisplay(QPainter &painter, const LogoFrame &frame);

} // namespace vesko::controls
