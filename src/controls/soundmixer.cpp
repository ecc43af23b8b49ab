/*
 * Mixes the playing voices into 16-bit mono output. setVoice() loads samples, trigger() rewinds a
 * voice and marks it playing, and each render() call moves the playing voices forward until their
 * samples run out. One mutex guards the voices and the scratch buffer; the first-sample callback
 * is called outside it.
 */
#include "soundmixer.h"

#include <algorithm>
#include <cmath>

namespace vesko::controls {

void SoundMixer::setVoice(InterfaceSound effect, std::vector<float> samples)
{
    std::lock_guard lock(m_mutex);
    // The enum value is the index, so the enumerators must stay contiguous from 0 and match
    // allSoundEffects in number.
    Voice &v = m_voices[size_t(effect)];
    v.samples = std::move(samples);
    v.loaded = true;
    v.playing = false;
}

bool SoundMixer::hasVoice(InterfaceSound effect) const
{
    std::lock_guard lock(m_mutex);
    return m_voices[size_t(effect)].loaded;
}

bool SoundMixer::trigger(InterfaceSound effect, float volume)
{
    std::lock_guard lock(m_mutex);
    Voice &v = m_voices[size_t(effect)];
    if (!v.loaded)
        return false;
    v.position = 0;
    v.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    // A voice loaded with no samples is accepted but never plays, so render() can rely on a
    // playing voice having samples left.
    v.playing = !v.samples.empty();
    v.started = false;
    v.triggeredAt = std::chrono::steady_clock::now();
    return true;
}

bool SoundMixer::active() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_voices.begin(), m_voices.end(), [](const Voice &v) { return v.playing; });
}

bool SoundMixer::render(qint16 *out, int frames)
{
    // Called before the lock is taken, since active() locks the same non-recursive mutex.
    if (frames <= 0)
        return active();
    std::vector<std::pair<InterfaceSound, std::chrono::nanoseconds>> firsts;
    bool sounding = false;
    {
        std::lock_guard lock(m_mutex);
        m_scratch.assign(size_t(frames), 0.0f);
        for (size_t e = 0; e < m_voices.size(); ++e) {
            Voice &v = m_voices[e];
            if (!v.playing)
                continue;
            // A voice of 1000 samples rendered 480 at a time gives 480, 480 and 40. The third call
            // returns false although its buffer still holds the tail, so that buffer has to be
            // played too.
            const size_t n = std::min(size_t(frames), v.samples.size() - v.position);
            const float *src = v.samples.data() + v.position;
            for (size_t i = 0; i < n; ++i)
                m_scratch[i] += src[i] * v.volume;
            if (!v.started) {
                v.started = true;
                firsts.emplace_back(InterfaceSound(e), std::chrono::steady_clock::now() - v.triggeredAt);
            }
            v.position += n;
            v.playing = v.position < v.samples.size();
            sounding = sounding || v.playing;
        }
        // Clamped only after all voices are added: 0.8 + 0.6 gives 1.4, which is held to 1 and
        // written as 32767.
        for (int i = 0; i < frames; ++i)
            out[i] = qint16(std::lround(std::clamp(m_scratch[size_t(i)], -1.0f, 1.0f) * 32767.0f));
    }
    // The lock is released by now, so the callback may call back into the mixer without a
    // deadlock.
    if (onFirstSample)
        for (const auto &[effect, latency] : firsts)
            onFirstSample(effect, latency);
    return sounding;
}

} // namespace vesko::controls
