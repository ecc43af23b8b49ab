#pragma once
// One line per measured step: its name, the fastest and the mean run, and the target it serves.

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace vesko::bench {

inline void report(const char *what, const std::vector<double> &ms, const char *target)
{
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-48s min %9.3f ms   mean %9.3f ms   target %s\n", what, *std::min_element(ms.begin(), ms.end()), mean, target);
    std::fflush(stdout);
}

} // namespace vesko::bench
