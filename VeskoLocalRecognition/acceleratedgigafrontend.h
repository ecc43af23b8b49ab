#pragma once
// The 64-band log-mel front end of the "Core ML" GigaAM engine: 320-sample Hann windows every
// 160 samples (no centring), a length-320 complex DFT (FFTW), the power spectrum, one matrix
// product with the filterbank and ln of the value clamped to [1e-9, 1e9].
//
// The window and the filterbank are read from the model folder ("hann_window.f32.bin", 320
// floats; "mel_filterbank_mel_freq.f32.bin", 64 × 161 floats band-major; raw little-endian).
// Output is band-major: band m of frame t at m · frames + t, the memory order of [1, 64, frames].

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vesko::localrecognition {

class AcceleratedGigaFrontend {
public:
    class FrontendError : public std::exception {
    public:
        enum class Kind { invalidAsset, unsupportedDFT, audioTooShort };
        FrontendError(Kind kind, std::string asset = {});
        Kind kind() const { return m_kind; }
        /// The asset's file name for invalidAsset.
        const std::string &asset() const { return m_asset; }
        const char *what() const noexcept override { return m_text.c_str(); }

    private:
        Kind m_kind;
        std::string m_asset;
        std::string m_text;
    };

    static constexpr int64_t windowLength = 320;
    static constexpr int64_t hop = 160;
    static constexpr int64_t bins = 161;
    static constexpr int64_t bands = 64;

    /// A missing or unreadable file fails with std::system_error; a file of the wrong size
    /// with FrontendError::invalidAsset.
    explicit AcceleratedGigaFrontend(const std::filesystem::path &resourceFolder);
    ~AcceleratedGigaFrontend();
    AcceleratedGigaFrontend(const AcceleratedGigaFrontend &) = delete;
    AcceleratedGigaFrontend &operator=(const AcceleratedGigaFrontend &) = delete;

    struct Features {
        std::vector<float> values; // band-major
        int64_t frames = 0;
    };
    /// Fewer than 320 samples: FrontendError::audioTooShort.
    Features features(const float *samples, int64_t count) const;
    Features features(const std::vector<float> &samples) const
    {
        return features(samples.data(), static_cast<int64_t>(samples.size()));
    }

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
    std::vector<float> m_window;
    std::vector<float> m_filterbank; // [64, 161]
};

} // namespace vesko::localrecognition
