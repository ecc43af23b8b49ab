#pragma once

#include <algorithm>

namespace vesko::controls {

// A progress or an opacity held to [0, 1].
inline double clamp01(double u) { return std::clamp(u, 0.0, 1.0); }

} // namespace vesko::controls
