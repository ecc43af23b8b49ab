#pragma once
// @brief The microphone's way into a conversation's tracks: folded to one channel, followed
// by an automatic gain, limited softly above 0.8 and resampled to 16 kHz.
//
//   auto mono = conversationMonoBuffer(block, false);      // nothing: skip the block
//   const float g = gain.step(adapt, rms(*mono));
//   applyGainAndSoftClip(*mono, g);
//   const std::vector<float> track = converter.convert(*mono);   // throws conversationError
//
// None of these lock: the recorder calls each from one thread at a time.

#include <audio/audiotapconverter.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesko {

/// A block of float samples as a device delivers it.
struct MicrophoneBlock {
    const float *data = nullptr; ///< interleaved: frames × channels; planar: channel after channel
    std::uint32_t frames = 0;
    std::uint32_t channels = 0;
    double rate = 0;
    bool interleaved = true;
};

/// One channel of float samples at `rate`.
struct MonoBuffer {
    double rate = 0;
    std::vector<float> samples;
};

/// The mean of the used channels per frame (channel 0 alone with `firstChannelOnly`), at the
/// block's rate. Nothing for an empty block, a rate not finite or not above 0, no channels or
/// no data.
std::optional<MonoBuffer> conversationMonoBuffer(const MicrophoneBlock &block, bool firstChannelOnly);

/// The automatic gain: aims at an RMS of 0.06, never attenuates, never above 60.
struct ConversationMicGain {
    float level = 0;
    float gain = 1;
    /// One block with RMS `rms`; the level follows only when `adapt`. Returns the new gain.
    float step(bool adapt, float rms);
};

/// Above 0.8 the magnitude bends towards 1 without reaching it.
float conversationSoftClip(float y);
/// Multiplies by `gain` and limits softly, in place.
void applyGainAndSoftClip(std::vector<float> &samples, float gain);
/// Largest magnitude and root mean square of `samples` (0, 0 for none).
std::pair<float, float> peakAndRms(const float *samples, std::size_t count);
/// The clamped sum, as long as the shorter input.
std::vector<float> mixTracks(const std::vector<float> &a, const std::vector<float> &b);

/// Resampling to 16 kHz mono with one resampler kept across blocks, so its history carries
/// from one block to the next; a block of another rate makes a new one.
class ConversationMicConverter {
public:
    static constexpr double targetRate = 16000.0;
    /// Frames made room for: frames × 16,000 ÷ rate, truncated, plus 64.
    static std::uint32_t outputCapacity(std::size_t frames, double rate);

    /// Throws conversationError "Не удалось подготовить преобразование аудио" when no
    /// resampler can be made for the block's rate, "Ошибка преобразования аудио" when it fails.
    std::vector<float> convert(const MonoBuffer &block);
    /// Forgets the resampler: the next block makes a new one (a new input format).
    void reset();
    /// Resamplers made so far.
    int converterCount() const { return m_made; }
    std::optional<double> inputRate() const { return m_rate; }

private:
    std::optional<AudioTapConverter> m_converter;
    std::optional<double> m_rate;
    int m_made = 0;
};

} // namespace vesko
