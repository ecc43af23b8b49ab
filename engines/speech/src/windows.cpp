/*
 * Finds quiet places to cut a recording. quietestPoint slides a 100 ms window over a range and
 * returns the middle of the one with the least energy; windowCuts applies it to the last 3 s of
 * each full window.
 */
#include "speech/windows.h"

#include <algorithm>

namespace speech {

namespace {

constexpr int64_t quietWindow = 1600; // 100 ms
constexpr int64_t quietStep = 320;    // 20 ms
constexpr int64_t cutSearch = 48000;  // the last 3 s of a window

} // namespace

// The range must lie within the samples, as nothing is clamped here. A range shorter than 100 ms
// gives its midpoint.
int64_t quietestPoint(const std::vector<float> &samples, int64_t lo, int64_t hi)
{
    if (hi - lo < quietWindow)
        return (lo + hi) / 2;
    // A running sum: each step takes out the 320 samples that leave and adds those that enter.
    const float *x = samples.data();
    double energy = 0;
    for (int64_t i = lo; i < lo + quietWindow; ++i)
        energy += static_cast<double>(x[i]) * x[i];
    double bestEnergy = energy;
    int64_t bestStart = lo;
    for (int64_t s = lo + quietStep; s + quietWindow <= hi; s += quietStep) {
        for (int64_t i = s - quietStep; i < s; ++i)
            energy -= static_cast<double>(x[i]) * x[i];
        for (int64_t i = s + quietWindow - quietStep; i < s + quietWindow; ++i)
            energy += static_cast<double>(x[i]) * x[i];
        // Equal energy favours the later window: 3,200 zero samples give 2,400.
        if (energy <= bestEnergy) {
            bestEnergy = energy;
            bestStart = s;
        }
    }
    return bestStart + quietWindow / 2;
}

std::vector<int64_t> windowCuts(const std::vector<float> &samples, int64_t length)
{
    // The floor of 49,600 puts each search past the current start, so every cut advances.
    length = std::max(length, cutSearch + quietWindow);
    std::vector<int64_t> cuts;
    const int64_t n = static_cast<int64_t>(samples.size());
    for (int64_t start = 0; start < n;) {
        if (start + length >= n) {
            cuts.push_back(n);
            break;
        }
        const int64_t end = start + length;
        start = quietestPoint(samples, end - cutSearch, end);
        cuts.push_back(start);
    }
    return cuts;
}

} // namespace speech
