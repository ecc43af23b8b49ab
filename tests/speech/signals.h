#pragma once
// Synthetic signals of the tests of windows and recognizers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace speech::test {

/// Deterministic noise of amplitude `level` (never exactly zero).
inline std::vector<float> noise(int64_t count, float level = 0.5f, uint32_t seed = 11)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    for (auto &v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = level * (0.1f + 0.9f * static_cast<float>(seed >> 8) / 16777216.0f) * ((seed & 1) ? 1.0f : -1.0f);
    }
    return out;
}

inline void silence(std::vector<float> &samples, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; ++i)
        samples[static_cast<std::size_t>(i)] = 0.0f;
}

} // namespace speech::test
