/*
 * Turns audio samples into normalised log-mel features. Two functions compute the window and the
 * filterbank; the FrontEnd constructor takes such tables as tensors, checks them against the
 * shape, and builds a Fourier matrix that covers just the non-zero part of the window. features()
 * then runs preemphasis, framing, the Fourier product, power, the mel product and the logarithm,
 * and last normalises each band over all frames. That last step needs the whole clip at once, so
 * features of separately processed pieces differ from those of the joined audio.
 */
#include "parakeet/frontend.h"

#include <tensor/errors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace parakeet {

using tensor::ComputePool;
using tensor::EngineError;
using tensor::Tensor;
namespace ops = tensor::ops;

namespace {

// Slaney's mel scale: linear to 1 kHz, logarithmic above.
constexpr double kMelsPerHz = 3.0 / 200.0, kLogStep = 0.06875177742094912; // ln(6.4) / 27

// Both branches meet at 1000 Hz, which is 15 mel. 500 Hz gives 7.5, and 6400 Hz gives 15 + 27 =
// 42.
double hzToMel(double hz)
{
    return hz < 1000.0 ? hz * kMelsPerHz : 15.0 + std::log(hz / 1000.0) / kLogStep;
}

// The inverse of hzToMel, with its branch at the same point: 15 mel gives 1000 Hz and 42 mel gives
// 6400 Hz.
double melToHz(double mel)
{
    return mel < 15.0 ? mel / kMelsPerHz : 1000.0 * std::exp(kLogStep * (mel - 15.0));
}

// Keeps the log finite on silence.
constexpr float kLogGuard = 5.9604644775390625e-8f; // 2^-24
// Added to each band's deviation, so that a constant band stays finite.
constexpr float kDeviationGuard = 1e-5f;

} // namespace

// A symmetric Hann window, zero at both ends when it has more than one sample, centred in the FFT
// length. A window of 400 in an FFT of 512 starts at offset 56.
Tensor frontEndWindow(const NetworkShape &s)
{
    Tensor w({s.fftSize});
    const int64_t offset = (s.fftSize - s.windowLength) / 2;
    for (int64_t i = 0; i < s.windowLength; ++i) {
        // A single sample would divide by windowLength - 1 = 0, so it gets the weight 1.
        const double v = s.windowLength == 1
            ? 1.0
            : 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(s.windowLength - 1));
        w.data()[offset + i] = static_cast<float>(v);
    }
    return w;
}

// Triangular bands spaced evenly in mel from 0 Hz to half the sample rate. N bands need N + 2
// edges, since band m rises from edge m to edge m + 1 and falls to edge m + 2.
Tensor frontEndFilterbank(const NetworkShape &s)
{
    const int64_t bins = s.bins(), mels = s.mels;
    std::vector<double> edges(static_cast<size_t>(mels + 2));
    const double top = hzToMel(static_cast<double>(s.sampleRate) / 2.0);
    for (int64_t i = 0; i < mels + 2; ++i)
        edges[static_cast<size_t>(i)] = melToHz(top * static_cast<double>(i) / static_cast<double>(mels + 1));
    Tensor fb({mels, bins});
    for (int64_t m = 0; m < mels; ++m) {
        const double lo = edges[static_cast<size_t>(m)], mid = edges[static_cast<size_t>(m + 1)],
                     hi = edges[static_cast<size_t>(m + 2)];
        // A triangle of this height has area 1 whatever its width: a band 200 Hz wide peaks at
        // 0.01.
        const double area = 2.0 / (hi - lo);
        for (int64_t k = 0; k < bins; ++k) {
            const double hz = static_cast<double>(k) * static_cast<double>(s.sampleRate) / static_cast<double>(s.fftSize);
            // The lower of the two slopes is the triangle; outside the band one of them is
            // negative and the maximum with 0 removes it.
            const double rise = (hz - lo) / (mid - lo), fall = (hi - hz) / (hi - mid);
            fb.data()[m * bins + k] = static_cast<float>(area * std::max(0.0, std::min(rise, fall)));
        }
    }
    return fb;
}

FrontEnd::FrontEnd(const NetworkShape &shape, const Tensor &window, const Tensor &filterbank)
    : m_shape(shape)
{
    const int64_t n = shape.fftSize, bins = shape.bins();
    // The loops below index the raw data by these sizes, so the check has to come first.
    if (window.size() != n || filterbank.rank() != 2 || filterbank.dim(0) != shape.mels || filterbank.dim(1) != bins)
        throw EngineError::invalidManifest("The front end's window or filterbank does not fit the FFT size " +
                                           std::to_string(n) + " and " + std::to_string(shape.mels) + " mel bands");
    // Zeros at both ends are cut off to shrink the Fourier matrix. For the window of 400 in 512
    // the Hann ends are zero too, so first is 57, last is 455 and 398 taps remain.
    int64_t first = 0, last = n;
    while (first < n && window.data()[first] == 0.0f)
        ++first;
    while (last > first && window.data()[last - 1] == 0.0f)
        --last;
    m_first = first;
    // A window of zeros alone ends with first == last == n. One tap is kept then, and the min()
    // below keeps its address inside the data.
    m_taps = std::max<int64_t>(1, last - first);
    m_window = Tensor({m_taps}, window.data() + std::min(first, n - 1));
    // The cosine rows come first and the sine rows after them, one row of each per bin.
    m_fourier = Tensor::uninitialized({2 * bins, m_taps});
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t i = 0; i < m_taps; ++i) {
            // k·(first + i) mod n keeps the angle small and exact.
            const double angle = 2.0 * M_PI * static_cast<double>((k * (first + i)) % n) / static_cast<double>(n);
            m_fourier.data()[k * m_taps + i] = static_cast<float>(std::cos(angle));
            // The sine is taken without the minus sign of the usual transform; only the squares
            // are used later, so the sign makes no difference.
            m_fourier.data()[(bins + k) * m_taps + i] = static_cast<float>(std::sin(angle));
        }
    m_filterbank = filterbank.clone();
    m_fourierPacked = ops::packWeight(m_fourier);
    m_filterbankPacked = ops::packWeight(m_filterbank);
}

// Rounds down: 16000 samples at a hop of 160 give 100 frames, and a remainder shorter than a hop
// adds none.
int64_t FrontEnd::frames(int64_t samples) const
{
    return samples / m_shape.hopLength;
}

// The caller provides room for frames(count) × mels floats, stored frame by frame. With fewer
// samples than one hop nothing is written.
void FrontEnd::features(const float *x, int64_t count, float *out) const
{
    const int64_t T = frames(count), hop = m_shape.hopLength, bins = m_shape.bins(), mels = m_shape.mels;
    if (T <= 0)
        return;
    const float a = static_cast<float>(m_shape.preemphasis);
    float *emphasised = m_emphasised.reserve(static_cast<size_t>(count));
    // The first sample has no predecessor and is kept as it is. It exists, because at least one
    // frame means at least one hop of samples.
    emphasised[0] = x[0];
    for (int64_t i = 1; i < count; ++i)
        emphasised[i] = x[i] - a * x[i - 1];
    // Frame t is centred on sample t·hop; its windowed span starts fftSize/2 − first before it.
    const int64_t start = m_first - m_shape.fftSize / 2;
    float *frames = m_frames.reserve(static_cast<size_t>(T * m_taps));
    const float *w = m_window.data();
    ComputePool::shared().parallelRanges(T, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *row = frames + t * m_taps;
            // Negative for the first frames: with first 57 and an FFT of 512, frame 0 starts at
            // sample -199.
            const int64_t s0 = t * hop + start;
            for (int64_t i = 0; i < m_taps; ++i) {
                const int64_t s = s0 + i;
                // Positions before the first sample and after the last count as silence.
                row[i] = s >= 0 && s < count ? emphasised[s] * w[i] : 0.0f;
            }
        }
    }, 32);
    float *spectrum = m_spectrum.reserve(static_cast<size_t>(T * 2 * bins));
    ops::linear(frames, T, m_fourier, nullptr, spectrum, m_fourierPacked.get());
    float *power = m_power.reserve(static_cast<size_t>(T * bins));
    ComputePool::shared().parallelRanges(T, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            // Each spectrum row holds the cosine sums of all bins, then the sine sums, following
            // the row order of m_fourier.
            const float *re = spectrum + t * 2 * bins, *im = re + bins;
            for (int64_t k = 0; k < bins; ++k)
                power[t * bins + k] = re[k] * re[k] + im[k] * im[k];
        }
    }, 32);
    ops::linear(power, T, m_filterbank, nullptr, out, m_filterbankPacked.get());
    // The log is taken value by value, so the work is split without regard to rows. A band of
    // power 0 becomes ln(2^-24), about -16.6.
    ComputePool::shared().parallelRanges(T * mels, [&](int64_t i0, int64_t i1) {
        for (int64_t i = i0; i < i1; ++i)
            out[i] = std::log(out[i] + kLogGuard);
    }, 4096);
    // Each band over the frames: mean, and the deviation with Bessel's correction.
    ComputePool::shared().parallelRanges(mels, [&](int64_t m0, int64_t m1) {
        // Each range handles its own columns of out, so the threads write to different elements.
        for (int64_t m = m0; m < m1; ++m) {
            // Summed in double, since a float total would lose precision over many frames.
            double sum = 0;
            for (int64_t t = 0; t < T; ++t)
                sum += out[t * mels + m];
            const double mean = sum / static_cast<double>(T);
            double squares = 0;
            for (int64_t t = 0; t < T; ++t) {
                const double d = out[t * mels + m] - mean;
                squares += d * d;
            }
            // One frame has no spread and would divide by zero; with deviation 0 its values come
            // out as 0. For two frames holding 1 and 3 the mean is 2, the deviation about 1.414,
            // and the results about -0.707 and 0.707.
            const double deviation = T > 1 ? std::sqrt(squares / static_cast<double>(T - 1)) : 0.0;
            const float scale = static_cast<float>(1.0 / (deviation + kDeviationGuard));
            const float shift = static_cast<float>(mean);
            for (int64_t t = 0; t < T; ++t)
                out[t * mels + m] = (out[t * mels + m] - shift) * scale;
        }
    }, 4);
}

} // namespace parakeet
