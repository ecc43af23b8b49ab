#pragma once
// Conversion of the drained mono audio to the 16 kHz capture format, and the running count
// of captured samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

typedef struct soxr *soxr_t;

namespace vesko {

/// Streams mono float audio at any rate into mono float at the output rate (libsoxr). The
/// resampler is re-created when the input rate changes and reused otherwise.
class AudioTapConverter {
public:
    explicit AudioTapConverter(double outputRate = 16000.0);
    ~AudioTapConverter();
    AudioTapConverter(const AudioTapConverter &) = delete;
    AudioTapConverter &operator=(const AudioTapConverter &) = delete;

    /// Converts one chunk into `out` (replaced). False when the chunk produced no output
    /// (no frames, a rate not above 0, or a resampler that cannot be made).
    bool convert(const float *input, std::size_t frames, double inputRate, std::vector<float> &out);
    /// Ends the stream: hands out what the resampler still holds (its filter delay).
    bool flush(std::vector<float> &out);
    /// Output frames asked for a chunk: ceil(output rate x frames / input rate).
    static std::uint32_t capacityFor(std::size_t frames, double inputRate, double outputRate);
    double inputRate() const { return m_inputRate; }
    double outputRate() const { return m_outputRate; }
    /// Number of times the resampler was made.
    int resamplerCount() const { return m_created; }

private:
    double m_outputRate;
    double m_inputRate = 0;
    soxr_t m_soxr = nullptr;
    int m_created = 0;
};

/// Count of 16-bit samples recorded and the index of the first non-zero one.
struct CaptureSignal {
    std::int64_t count = 0;
    std::optional<std::int64_t> firstSignal;

    void record(const std::int16_t *samples, std::size_t length);
    void record(const std::vector<std::int16_t> &samples) { record(samples.data(), samples.size()); }
    bool operator==(const CaptureSignal &) const = default;
};

/// The capture's float-to-16-bit rule: 1.0 and above, and NaN, become 32767; everything else
/// is clamped at -1.0, scaled by 32767 and truncated toward zero.
inline std::int16_t captureSample(float v)
{
    if (v < 1.0f) {
        const float c = v < -1.0f ? -1.0f : v;
        return static_cast<std::int16_t>(c * 32767.0f);
    }
    return 32767;
}

/// The meter level of a chunk of 16-bit samples: -60 dBFS and below give 0, full scale 1.
float captureLevel(const std::int16_t *samples, std::size_t length);

} // namespace vesko
