/*
 * A maximum that is zero, negative or not finite counts as an empty range and gives 0.
 */
#include "seekposition.h"

#include <algorithm>
#include <cmath>

namespace vesko::controls {

double SeekPosition::clamped(double value, double maximum)
{
    const double top = std::isfinite(maximum) && maximum > 0 ? maximum : 0;
    if (std::isnan(value) || value < 0)
        return 0;
    return std::min(value, top);
}

double SeekPosition::playedFraction(double value, double maximum)
{
    if (!(std::isfinite(maximum) && maximum > 0))
        return 0;
    // Clamped first, 150 of 120 gives 1, not 1.25.
    return clamped(value, maximum) / maximum;
}

} // namespace vesko::controls

#include "moc_seekposition.cpp"
