#pragma once
// What the audio loader and the FFmpeg decoder of the media module share: the formats they
// take and the mean of a frame's channels.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace speech::audiomean {

constexpr int kMaxChannels = 1024;
constexpr double kMaxRate = 768000.0;

inline bool isUsableRate(double rate) { return std::isfinite(rate) && rate >= 1.0 && rate <= kMaxRate; }

inline std::string formatDescription(double rate, int channels)
{
    // Appended piece by piece: GCC 12 takes `"<" + std::string` inlined at -O3 for an overlapping copy.
    std::string text = "<";
    text += std::to_string(channels);
    text += " ch, ";
    text += std::to_string(static_cast<long long>(rate));
    text += " Hz, Float32>";
    return text;
}

/// Appends the plain mean of `channels` interleaved channels per frame.
inline void appendMean(std::vector<float> &mono, const float *interleaved, std::size_t frames, std::size_t channels)
{
    if (channels == 1) {
        mono.insert(mono.end(), interleaved, interleaved + frames);
        return;
    }
    const float n = static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            sum += interleaved[f * channels + c] / n;
        mono.push_back(sum);
    }
}

} // namespace speech::audiomean
