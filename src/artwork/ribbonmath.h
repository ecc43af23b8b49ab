#pragma once
// @brief The ribbon's outline sampler, apart from any painting.
//
// A ribbon is a waving, tapering strand from x0 to x1 around the line y = cy: it starts at a
// point, is widest at a sixth of its length and ends at 15 % of its thickness, its wave damped
// at the start and gone at the end. A growing phase moves the crests from x0 towards x1.
// Angles are radians on a canvas whose y axis points down.

#include <vector>

namespace vesko::artwork {

struct RibbonParams {
    double x0 = 0, x1 = 0; ///< x of the ribbon's start and end
    double cy = 0;         ///< y of the centre line
    double amp = 0;        ///< wave amplitude
    double cycles = 0;     ///< wave periods along the ribbon
    double thick = 0;      ///< full thickness at the widest
};

struct RibbonPoint {
    double x, y; ///< centre point
    double hw;   ///< half of the thickness there
    double s;    ///< 0 at x0, 1 at x1
};

/// count + 1 samples, s = i / count (count 0: the start alone; negative: none).
std::vector<RibbonPoint> ribbonPoints(const RibbonParams &params, int count, double phase);
/// The same into `out`, reusing its storage (the painters call it every frame).
void ribbonPoints(const RibbonParams &params, int count, double phase, std::vector<RibbonPoint> &out);

} // namespace vesko::artwork
