/*
 * Computes the ribbon's sample points, colours and per-frame motion. ribbonPoints depends on its
 * arguments alone, while stepRibbonMotion writes back into the caller's state and expects calls in
 * time order. The phase gathered there is the wave offset to pass to ribbonPoints.
 */
#include "ribbonmath.h"

#include <algorithm>
#include <cmath>

namespace vesko::overlay {

void ribbonPoints(const RibbonParams &p, int count, double phase, std::vector<RibbonPoint> &out)
{
    // Old contents go even when a negative count yields no points; a count of 0 yields one point
    // at x0.
    out.clear();
    if (count < 0)
        return;
    out.reserve(count + 1);
    for (int i = 0; i <= count; ++i) {
        const double s = count == 0 ? 0.0 : double(i) / count;
        // Powers written out: this runs 222 times a painted frame.
        const double e = std::sin(M_PI * (0.9 * s + 0.05)); // positive for s in 0…1
        const double envelope = e * std::sqrt(std::sqrt(e));  // e^1.25
        const double s2 = s * s;
        const double s7 = s2 * s2 * s2 * s;
        const double x = p.x0 + (p.x1 - p.x0) * s;
        // The last factor brings the wave exactly to cy at s = 1; halfway along it is still 0.992.
        const double y = p.cy + std::sin(2 * M_PI * p.cycles * (s - 1) - phase) * p.amp * envelope * (1 - s7);
        // Full thickness is reached a sixth of the way in, then tapers to 15 %: thick = 6.5 ends
        // with hw near 0.49.
        const double hw = p.thick * 0.5 * std::min(6 * s, 1.0) * (1 - 0.85 * s2 * std::sqrt(s));
        out.push_back({x, y, hw, s});
    }
}

std::vector<RibbonPoint> ribbonPoints(const RibbonParams &params, int count, double phase)
{
    std::vector<RibbonPoint> points;
    ribbonPoints(params, count, phase, points);
    return points;
}

RibbonColors ribbonColors(bool dark)
{
    if (dark)
        return {QColor(78, 158, 107), QColor(42, 107, 67), QColor(134, 198, 154),
                QColor(228, 138, 102), QColor(169, 85, 54), QColor(0, 0, 0), true};
    return {QColor(61, 138, 90), QColor(36, 96, 59), QColor(205, 238, 216),
            QColor(224, 123, 87), QColor(180, 86, 58), QColor(42, 42, 32), false};
}

RibbonFrame stepRibbonMotion(RibbonMotion &m, double now, float level, bool busy, bool reduceMotion,
                             double dotRadius)
{
    double dt = m.last ? now - *m.last : 0.0;
    dt = std::clamp(dt, 0.0, 0.05); // a stall moves at most one short step
    m.last = now;

    double target = busy ? 0.0 : double(level);
    if (!std::isfinite(target) || target <= 0)
        target = 0;
    target = std::min(target, 1.0);
    // Rises quickly and falls slowly, per call whatever dt is: 0 towards 1 goes 0.4, 0.64; 1
    // towards 0 goes 0.9, 0.81.
    m.smoothed += (target - m.smoothed) * (target > m.smoothed ? 0.4 : 0.1);

    double energy;
    if (reduceMotion) {
        m.fold = busy ? 1 : 0;
        energy = 0.15;
    } else {
        const double b = busy ? 1 : 0;
        // Scaled by elapsed time: 33 ms closes about 11 % of the gap.
        m.fold += (1 - std::exp(-3.5 * dt)) * (b - m.fold);
        m.phase += dt * (8 * m.smoothed + 1.8);
        energy = m.smoothed;
    }
    const double f = m.fold;
    // Cubic ease at both ends: 0.25 becomes 0.0625, and 0.75 becomes 0.9375.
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
