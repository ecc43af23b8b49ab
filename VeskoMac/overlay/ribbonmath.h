#pragma once
// @brief The level ribbon's geometry and motion, apart from any painting.
//
// Two wavy strands run from the capsule's edges into a round dot in the centre. A strand is
// sampled by ribbonPoints(); the motion state (smoothed level, wave phase, fold towards the
// busy look) advances once per painted frame in stepRibbonMotion().
//
// Times are seconds since 2001-01-01 00:00 UTC, so the busy animation's phase depends only
// on the clock. Angles are radians on a canvas whose y axis points down.

#include <QColor>
#include <QDateTime>

#include <optional>
#include <vector>

namespace vesko::overlay {

struct RibbonParams {
    double x0 = 0, x1 = 0; ///< x of the strand's outer and inner ends
    double cy = 0;         ///< y of the centre line
    double amp = 0;        ///< wave amplitude
    double cycles = 0;     ///< wave cycles along the strand
    double thick = 0;      ///< full thickness at the widest
};

struct RibbonPoint {
    double x, y; ///< centre point
    double hw;   ///< half of the thickness there
    double s;    ///< 0 at x0, 1 at x1
};

/// n + 1 samples of one strand, s = i / n.
std::vector<RibbonPoint> ribbonPoints(const RibbonParams &params, int count, double phase);
void ribbonPoints(const RibbonParams &params, int count, double phase, std::vector<RibbonPoint> &out);

/// The ribbon artwork's colours (the dark table; the ribbon never asks for the light one).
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
