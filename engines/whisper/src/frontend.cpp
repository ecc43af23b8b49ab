// The log-mel front end: the transform as two products with tables of the Fourier basis.

#include "whisper/frontend.h"

#include <tensor/tensor.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace whisper {

using tensor::ComputePool;
using tensor::ScratchBuffer;
using tensor::EngineError;

namespace {

// The mel scale linear below 1 kHz (3 mels per 200 Hz) and logarithmic above (27 mels per
// factor 6.4).
constexpr double kLinearStep = 200.0 / 3.0, kLogStart = 1000.0, kLogStartMel = kLogStart / kLinearStep;
// The natural logarithm of the frequency ratio between neighbouring mels. 1000 Hz is mel 15, and
// 27 mels on, mel 42, is 6400 Hz.
const double kLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz)
{
    return hz < kLogStart ? hz / kLinearStep : kLogStartMel + std::log(hz / kLogStart) / kLogStep;
}

double melToHz(double mel)
{
    return mel < kLogStartMel ? mel * kLinearStep : kLogStart * std::exp(kLogStep * (mel - kLogStartMel));
}

} // namespace

// Triangles over the bins, one row per mel. The mels + 2 edges are evenly spaced in mel from 0 to
// half the sample rate; filter m rises from edge m to m + 1 and falls to m + 2, so neighbours
// overlap.
std::vector<float> melFilters(int64_t mels, int64_t fftLength, int64_t sampleRate)
{
    const int64_t bins = fftLength / 2 + 1;
    std::vector<double> edges(static_cast<size_t>(mels + 2));
    const double top = hzToMel(sampleRate / 2.0);
    for (int64_t i = 0; i < mels + 2; ++i)
        edges[static_cast<size_t>(i)] = melToHz(top * static_cast<double>(i) / static_cast<double>(mels + 1));
    std::vector<float> filters(static_cast<size_t>(mels * bins));
    for (int64_t m = 0; m < mels; ++m) {
        const double lo = edges[static_cast<size_t>(m)], centre = edges[static_cast<size_t>(m + 1)],
                     hi = edges[static_cast<size_t>(m + 2)];
        // The height that gives each triangle an area of 1 over Hz: a base of 80 Hz peaks at
        // 0.025.
        const double area = 2.0 / (hi - lo);
        for (int64_t k = 0; k < bins; ++k) {
            const double f = static_cast<double>(k) * static_cast<double>(sampleRate) / static_cast<double>(fftLength);
            // Outside the triangle one of the slopes is negative, which the maximum with 0 cuts
            // off.
            const double rising = (f - lo) / (centre - lo), falling = (hi - f) / (hi - centre);
            filters[static_cast<size_t>(m * bins + k)] =
                static_cast<float>(std::max(0.0, std::min(rising, falling)) * area);
        }
    }
    return filters;
}

// The periodic form, divided by the length and not by length - 1: four points give 0, 0.5, 1, 0.5.
std::vector<float> hannWindow(int64_t length)
{
    std::vector<float> w(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i)
        w[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(length)));
    return w;
}

FrontEnd::FrontEnd(std::vector<float> filters, std::vector<float> window, int64_t mels, const FrontEndSettings &settings)
    : m_mels(mels)
    , m_bins(settings.fftLength / 2 + 1)
    , m_settings(settings)
    , m_filters(std::move(filters))
    , m_window(std::move(window))
{
    const int64_t n = settings.fftLength;
    // Tested on the members, as the parameters have been moved from. compute() indexes by these
    // sizes without further checks.
    if (static_cast<int64_t>(m_window.size()) != n || static_cast<int64_t>(m_filters.size()) != mels * m_bins)
        throw EngineError::invalidManifest("the front end's window or filters do not fit its sizes");
    // Row k holds bin k's cosine or sine over one frame, so a product of the frames with the table
    // yields all bins at once.
    m_cos.resize(static_cast<size_t>(m_bins * n));
    m_sin.resize(static_cast<size_t>(m_bins * n));
    for (int64_t k = 0; k < m_bins; ++k)
        for (int64_t i = 0; i < n; ++i) {
            // k·i mod n keeps the angle small, and so exact in double.
            const double angle = 2.0 * M_PI * static_cast<double>((k * i) % n) / static_cast<double>(n);
            m_cos[static_cast<size_t>(k * n + i)] = static_cast<float>(std::cos(angle));
            m_sin[static_cast<size_t>(k * n + i)] = static_cast<float>(std::sin(angle));
        }
}

// Fills frames rows of mels values in `out`, whatever the length of the audio.
void FrontEnd::compute(const float *samples, int64_t count, float *out) const
{
    const FrontEndSettings &s = m_settings;
    const int64_t n = s.fftLength, half = n / 2, hop = s.hop, frames = s.frames, bins = m_bins, mels = m_mels;
    // Samples past the window are ignored. For a transform of 400 and a hop of 160, 16000 samples
    // reach 102 frames: frame 101 starts at 15960, frame 102 only at 16120.
    count = std::clamp<int64_t>(count, 0, s.windowSamples);
    // The frames that reach a sample of the audio; the others see only zeros.
    const int64_t active = std::min(frames, count == 0 ? 0 : (count + half - 1) / hop + 1);
    // Sample j of the window padded with zeros, reflected at both ends of the whole window.
    const auto sample = [&](int64_t j) -> float {
        // The edge sample itself is not repeated: -1 reads sample 1, and windowSamples reads
        // windowSamples - 2.
        if (j < 0)
            j = -j;
        if (j >= s.windowSamples)
            j = 2 * (s.windowSamples - 1) - j;
        return j >= 0 && j < count ? samples[j] : 0.0f;
    };
    static thread_local ScratchBuffer framesBuffer, realBuffer, imagBuffer, melBuffer;
    // At least one element each, also when there is no audio and no active frame.
    float *w = framesBuffer.reserve(static_cast<size_t>(std::max<int64_t>(1, active * n)));
    float *re = realBuffer.reserve(static_cast<size_t>(std::max<int64_t>(1, active * bins)));
    float *im = imagBuffer.reserve(static_cast<size_t>(std::max<int64_t>(1, active * bins)));
    float *energy = melBuffer.reserve(static_cast<size_t>(std::max<int64_t>(1, active * mels)));
    ComputePool &pool = ComputePool::shared();
    pool.parallelRanges(active, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            // Frames are centred on multiples of the hop, so frame 0 starts half a transform
            // before the audio.
            const int64_t first = t * hop - half;
            float *row = w + t * n;
            // Frames wholly inside the audio skip the reflection and the bounds test of sample().
            if (first >= 0 && first + n <= count)
                for (int64_t i = 0; i < n; ++i)
                    row[i] = samples[first + i] * m_window[static_cast<size_t>(i)];
            else
                for (int64_t i = 0; i < n; ++i)
                    row[i] = sample(first + i) * m_window[static_cast<size_t>(i)];
        }
    }, 64);
    if (active > 0) {
        tensor::ops::gemm(active, bins, n, 1.0f, w, n, m_cos.data(), n, true, 0.0f, re, bins);
        tensor::ops::gemm(active, bins, n, 1.0f, w, n, m_sin.data(), n, true, 0.0f, im, bins);
        // Power replaces the real part in place. The sine's sign does not matter, since it is
        // squared.
        for (int64_t i = 0; i < active * bins; ++i)
            re[i] = re[i] * re[i] + im[i] * im[i];
        tensor::ops::gemm(active, mels, bins, 1.0f, re, bins, m_filters.data(), bins, true, 0.0f, energy, mels);
    }
    constexpr float kFloor = -10.0f; // log10 of the least energy counted
    // Frames left out as silent still count towards the maximum, at the floor their zeros would
    // give.
    float largest = active < frames ? kFloor : -INFINITY;
    for (int64_t i = 0; i < active * mels; ++i) {
        energy[i] = std::log10(std::max(energy[i], 1e-10f));
        largest = std::max(largest, energy[i]);
    }
    // Keeps eight decades below the loudest value: a maximum of 1 gives a least of -7, and outputs
    // from -0.75 to 1.25.
    const float least = largest - 8.0f;
    for (int64_t i = 0; i < active * mels; ++i)
        out[i] = (std::max(energy[i], least) + 4.0f) / 4.0f;
    // What the silent frames would have come to. Without any audio the maximum is -10, the least
    // -18, and the whole output -1.5.
    const float quiet = (std::max(kFloor, least) + 4.0f) / 4.0f;
    std::fill(out + active * mels, out + frames * mels, quiet);
}

} // namespace whisper
