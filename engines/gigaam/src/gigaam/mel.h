#pragma once
// Log-mel features: direct DFT against cosine/sine tables (as matrix products), power
// spectrum, mel filterbank from the model folder, ln of the value clamped to [1e-9, 1e9].
// Output is band-major: value (m, t) at m · frames + t.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace gigaam {

struct MelSpectrogramConfig {
    int64_t sampleRate = 16000;
    int64_t nMels = 64;
    int64_t nFFT = 320;
    int64_t hopLength = 160;
    int64_t winLength = 320;
    bool center = false;

    /// Frames for a sample count: N / hop + 1 when centred, else (N − win) / hop + 1.
    int64_t frameCount(int64_t sampleCount) const;
    bool operator==(const MelSpectrogramConfig &) const = default;
};

struct MelFeatures {
    std::vector<float> values;     // band-major
    std::vector<int64_t> shape;    // [1, nMels, frames]
    int64_t frameCount = 0;
};

class MelSpectrogramProcessor {
public:
    /// Reads "hann_window.f32.bin" and "mel_filterbank_mel_freq.f32.bin" from assetsDirectory.
    MelSpectrogramProcessor(const MelSpectrogramConfig &config, const std::filesystem::path &assetsDirectory);

    /// nMels rows of one value per frame.
    std::vector<std::vector<float>> compute(const std::vector<float> &samples) const;
    MelFeatures features(const std::vector<float> &samples) const;

    const MelSpectrogramConfig &config() const { return m_config; }
    int64_t nFreqs() const { return m_nFreqs; }

    /// Raw little-endian F32 file (no header).
    static std::vector<float> loadFloat32File(const std::filesystem::path &path);

private:
    /// Flat band-major matrix and its frame count.
    std::vector<float> computeFlat(const float *samples, int64_t count, int64_t &frames) const;

    MelSpectrogramConfig m_config;
    int64_t m_nFreqs = 0;
    std::vector<float> m_window;
    std::vector<float> m_filterbank; // [nMels, nFreqs]
    std::vector<float> m_cosTable;   // [nFreqs, nFFT]
    std::vector<float> m_sinTable;   // [nFreqs, nFFT]
};

namespace MelSpectrogram {
std::vector<std::vector<float>> compute(const std::vector<float> &samples, const MelSpectrogramConfig &config,
                                        const std::filesystem::path &assetsDirectory);
}

} // namespace gigaam
