/*
 * Turns the level and the busy flag into the sizes of one frame: stepRibbonMotion() advances the
 * caller's RibbonMotion, then derives a RibbonFrame from it. The state must persist between
 * frames, and `now` must keep to one time base.
 */
#include "capsulemotion.h"

#include <artwork/ribbonkit.h>

#include <algorithm>
#include <cmath>

namespace vesko::overlay {

RibbonColors ribbonColors(bool dark)
{
    const artwork::RibbonPalette palette(dark);
    return {palette.green.color(), palette.greenDeep.color(), palette.greenPale.color(),
            palette.coral.color(), palette.coralDeep.color(), palette.shadow.color(), dark};
}

RibbonFrame stepRibbonMotion(RibbonMotion &m, double now, float level, bool busy, bool reduceMotion,
                             double dotRadius)
{
    double dt = m.last ? now - *m.last : 0.0;
    dt = std::clamp(dt, 0.0, 0.05); // a stall moves at most one short step
    m.last = now;

    // A NaN level would otherwise stay in m.smoothed for good.
    double target = busy ? 0.0 : double(level);
    if (!std::isfinite(target) || target <= 0)
        target = 0;
    target = std::min(target, 1.0);
    // Rises fast and falls slowly, by a fixed share per call whatever dt is: from 0 towards 1
    // gives 0.4, then 0.64; from 1 towards 0 gives 0.9.
    m.smoothed += (target - m.smoothed) * (target > m.smoothed ? 0.4 : 0.1);

    double energy;
    if (reduceMotion) {
        m.fold = busy ? 1 : 0;
        energy = 0.15;
    } else {
        const double b = busy ? 1 : 0;
        // Closes a share of the gap that depends on dt: about 16 % at 0.05 s.
        m.fold += (1 - std::exp(-3.5 * dt)) * (b - m.fold);
        m.phase += dt * (8 * m.smoothed + 1.8);
        energy = m.smoothed;
    }
    const double f = m.fold;
    // Cubic ease in and out: 0.25 gives 0.0625, 0.5 gives 0.5.
    const double eased = f < 0.5 ? 4 * f * f * f : 1 - std::pow(2 - 2 * f, 3) / 2;
    RibbonFrame frame;
    frame.energy = energy;
    frame.easedFold = eased;
    frame.dotRadius = dotRadius + 2 * energy;
    frame.amplitude = 12 * energy + 2;
    frame.thickness = 4 * energy + 6.5;
    frame.pulse = busy && !reduceMotion ? 1 + 0.09 * std::sin(5 * now) : 1;
    return frame;
}

double referenceSeconds(const QDateTime &at)
{
    static const qint64 epoch = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(at.toMSecsSinceEpoch() - epoch) / 1000.0;
}

} // namespace vesko::overlay
