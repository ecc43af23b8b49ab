#pragma once
// The log-mel front end of one window: the window's samples padded with zeros (or cut) to its
// length, a short-time Fourier transform of Hann-windowed frames centred on every hop (the
// signal reflected at its ends), the power of each bin through the mel filters, log10 of it
// (at least 1e-10), held within 8 of the window's largest value and scaled to (x + 4) / 4.

#include "whisper/model.h"

#include <cstdint>
#include <vector>

namespace whisper {

/// Triangular filters [mels][fft/2 + 1] from 0 Hz to half the rate, evenly spaced on the mel
/// scale that is linear below 1 kHz and logarithmic above, each of unit area over its band.
std::vector<float> melFilters(int64_t mels, int64_t fftLength, int64_t sampleRate);
/// The periodic Hann window of `length` values.
std::vector<float> hannWindow(int64_t length);

class FrontEnd {
public:
    FrontEnd() = default;
    /// filters [mels][fftLength/2 + 1], window [fftLength].
    FrontEnd(std::vector<float> filters, std::vector<float> window, int64_t mels, const FrontEndSettings &settings);

    int64_t mels() const { return m_mels; }
    const FrontEndSettings &settings() const { return m_settings; }
    /// Features [frames][mels] of `count` samples (the first windowSamples of them where more).
    void compute(const float *samples, int64_t count, float *out) const;

private:
    int64_t m_mels = 0, m_bins = 0;
    FrontEndSettings m_settings;
    std::vector<float> m_filters, m_window, m_cos, m_sin;
};

} // namespace whisper
