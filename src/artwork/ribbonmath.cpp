/*
 * Samples the ribbon by writing position, wave and taper as functions of s. The overload returning
 * a vector forwards to the one that refills the caller's, so both give the same points.
 */
#include "ribbonmath.h"

#include <algorithm>
#include <cmath>

namespace vesko::artwork {

void ribbonPoints(const RibbonParams &p, int count, double phase, std::vector<RibbonPoint> &out)
{
    out.clear();
    if (count < 0)
        return;
    out.reserve(count + 1);
    for (int i = 0; i <= count; ++i) {
        // A count of 0 would divide 0 by 0, so its single sample is pinned to the start.
        const double s = count == 0 ? 0.0 : double(i) / count;
        // Powers written out: this runs hundreds of times a painted frame.
        const double e = std::sin(M_PI * (0.9 * s + 0.05)); // positive for s in 0…1
        const double envelope = e * std::sqrt(std::sqrt(e));  // e^1.25
        const double s2 = s * s;
        const double s7 = s2 * s2 * s2 * s;
        const double x = p.x0 + (p.x1 - p.x0) * s;
        // The factor 1 − s7 is 0 at s = 1, so the last point lies on cy at any phase.
        const double y = p.cy + std::sin(2 * M_PI * p.cycles * (s - 1) - phase) * p.amp * envelope * (1 - s7);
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

} // namespace vesko::artwork
