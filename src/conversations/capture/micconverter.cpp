/*
 * Turns raw microphone blocks into 16 kHz mono samples and holds the level arithmetic for the
 * tracks. A block is folded to one channel, measured, amplified through a soft limiter and then
 * resampled, in that order. Only the gain struct and the converter keep state between blocks; the
 * other functions depend on their arguments alone.
 */
#include "micconverter.h"

#include <conversations/records/conversationerror.h>

#include <algorithm>
#include <cmath>

namespace vesko {

std::optional<MonoBuffer> conversationMonoBuffer(const MicrophoneBlock &block, bool firstChannelOnly)
{
    if (block.frames == 0 || !std::isfinite(block.rate) || !(block.rate > 0) || block.channels == 0 || !block.data)
        return std::nullopt;
    MonoBuffer mono;
    mono.rate = block.rate;
    mono.samples.resize(block.frames);
    const std::uint32_t used = firstChannelOnly ? 1 : block.channels;
    const std::size_t frames = block.frames;
    if (used == 1) {
        if (block.interleaved) {
            for (std::size_t i = 0; i < frames; ++i)
                mono.samples[i] = block.data[i * block.channels];
        } else {
            std::copy(block.data, block.data + frames, mono.samples.begin());
        }
        return mono;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        // Planar data keeps each channel's frames together: with 480 frames, frame 2 of channel 1
        // sits at index 482, while interleaved stereo has it at index 5.
        for (std::uint32_t j = 0; j < used; ++j)
            sum += block.interleaved ? block.data[i * block.channels + j] : block.data[j * frames + i];
        mono.samples[i] = sum / static_cast<float>(used);
    }
    return mono;
}

float ConversationMicGain::step(bool adapt, float rms)
{
    // Blocks at or below 0.0004 leave the level alone, so near silence does not drive the gain up.
    // The level rises by 30% of the gap but falls by only 0.5% a block. From the initial state, an
    // RMS of 0.02 gives level 0.006, target 10 and gain 1.9.
    if (adapt && rms > 0.0004f)
        level = level < rms ? level + (rms - level) * 0.3f : level * 0.995f;
    float target = 1.0f;
    if (level > 0) {
        const float ratio = 0.06f / level;
        if (ratio >= 1.0f)
            target = std::min(ratio, 60.0f);
    }
    gain = gain + (target - gain) * 0.1f;
    return gain;
}

float conversationSoftClip(float y)
{
    constexpr float knee = 0.8f;
    constexpr float room = 1.0f - knee; // 0.19999999 in single precision
    const float magnitude = std::fabs(y);
    // Written as a negation so that NaN also passes through unchanged. An input of 1.0 bends to
    // 0.8 + 0.2 × tanh(1), about 0.952.
    if (!(magnitude > knee))
        return y;
    const auto bent = static_cast<float>(knee + room * std::tanh(static_cast<double>((magnitude - knee) / room)));
    // Far above the knee the sum rounds to 1 in single precision; the largest value below
    // it keeps the promise that the output never reaches full scale.
    return std::copysign(std::min(bent, std::nextafter(1.0f, 0.0f)), y);
}

void applyGainAndSoftClip(std::vector<float> &samples, float gain)
{
    for (float &x : samples)
        x = conversationSoftClip(gain * x);
}

std::pair<float, float> peakAndRms(const float *samples, std::size_t count)
{
    if (count == 0)
        return {0.0f, 0.0f};
    float peak = 0;
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        squares += static_cast<double>(samples[i]) * samples[i];
    }
    return {peak, static_cast<float>(std::sqrt(squares / static_cast<double>(count)))};
}

std::vector<float> mixTracks(const std::vector<float> &a, const std::vector<float> &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<float> mix(n);
    for (std::size_t i = 0; i < n; ++i)
        mix[i] = std::clamp(a[i] + b[i], -1.0f, 1.0f);
    return mix;
}

std::uint32_t ConversationMicConverter::outputCapacity(std::size_t frames, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return 0;
    return static_cast<std::uint32_t>(targetRate * static_cast<double>(frames) / rate) + 64;
}

std::vector<float> ConversationMicConverter::convert(const MonoBuffer &block)
{
    if (!std::isfinite(block.rate) || !(block.rate > 0))
        throw conversationError(QStringLiteral("Не удалось подготовить преобразование аудио"));
    if (block.samples.empty())
        return {};
    if (block.rate == targetRate) {
        // Already the track's format: nothing to resample, nothing delayed.
        reset();
        return block.samples;
    }
    if (!m_converter || m_rate != block.rate) {
        m_converter.reset();
        m_converter.emplace(targetRate);
        m_rate = block.rate;
        ++m_made;
    }
    std::vector<float> out;
    const int before = m_converter->resamplerCount();
    m_converter->convert(block.samples.data(), block.samples.size(), block.rate, out);
    // No resampler before the call and none after it means that none could be made for this rate.
    // Both members are cleared so that the next block tries afresh.
    if (m_converter->resamplerCount() == 0 && before == 0) {
        m_converter.reset();
        m_rate.reset();
        throw conversationError(QStringLiteral("Не удалось подготовить преобразование аудио"));
    }
    // 480 frames at 48,000 Hz allow 160 + 64 = 224 samples; more than that is treated as a failed
    // conversion.
    if (out.size() > outputCapacity(block.samples.size(), block.rate))
        throw conversationError(QStringLiteral("Ошибка преобразования аудио"));
    return out;
}

void ConversationMicConverter::reset()
{
    // Clearing the rate as well makes convert() build a new resampler, free of samples left from
    // the earlier stream.
    m_converter.reset();
    m_rate.reset();
}

} // namespace vesko
