#pragma once
// @brief The level ribbon's motion, apart from any painting.
//
// Two wavy strands run from the capsule's edges into a round dot in the centre. A strand is
// sampled by the ribbon kit's ribbonPoints() at 110 segments; the motion state (smoothed level,
// wave phase, fold towards the busy look) advances once per painted frame in stepRibbonMotion().
//
// Times are seconds since 2001-01-01 00:00 UTC, so the busy animation's phase depends only
// on the clock. Angles are radians on a canvas whose y axis points down.

#include <artwork/ribbonmath.h>

#include <QColor>
#include <QDateTime>

#include <optional>
#include <vector>

namespace vesko::overlay {

// The sampler and its types are the ribbon kit's.
using artwork::RibbonParams;
using artwork::RibbonPoint;
using artwork::ribbonPoints;

/// The capsule's colours, read from the ribbon kit's palette (the capsule always asks for the dark one).
struct RibbonColors {
    QColor strand, strandShade, strandLight, dot, dotRim, glow;
    bool dark = true;
    double glowOpacity() const { return dark ? 0.5 : 0.22; }
};
RibbonColors ribbonColors(bool dark = true);

struct RibbonMotion {
    double smoothed = 0;
    double phase = 0;
    double fold = 0;
    std::optional<double> last;
};

/// What one frame draws with, after the motion has advanced.
struct RibbonFrame {
    double energy;     ///< E
    double easedFold;  ///< F
    double dotRadius;  ///< r
    double amplitude;  ///< A
    double thickness;  ///< T
    double pulse;      ///< t
};

/// Advances `motion` to `now` and returns the frame's sizes.
RibbonFrame stepRibbonMotion(RibbonMotion &motion, double now, float level, bool busy, bool reduceMotion,
                             double dotRadius);

/// Seconds since 2001-01-01 00:00 UTC.
double referenceSeconds(const QDateTime &at);

} // namespace vesko::overlay
