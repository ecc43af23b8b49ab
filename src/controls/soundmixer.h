#pragma once
// @brief The in-process mixer behind the one audio output: a preloaded voice per effect, each
// either silent or playing from a position at a volume. Triggering an effect that still
// sounds restarts it from its start at the new volume; different effects add up. Safe to
// trigger from one thread while another renders.

#include "soundeffect.h"

#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace vesko::controls {

class SoundMixer {
public:
    static constexpr int sampleRate = 48000;
    using TimePoint = std::chrono::steady_clock::time_point;

    /// Gives `effect` its samples (mono, -1 ... 1, at sampleRate).
    void setVoice(InterfaceSound effect, std::vector<float> samples);
    bool hasVoice(InterfaceSound effect) const;
    /// Starts `effect` from its first sample at `volume` (held to 0 ... 1); false without a voice.
    bool trigger(InterfaceSound effect, float volume);
    /// Mixes the next `frames` samples into `out` (silence where nothing sounds); returns
    /// whether anything still sounds after them.
    bool render(qint16 *out, int frames);
    bool active() const;
    /// Called from render() when a triggered effect's first sample is mixed, with the time
    /// since its trigger.
    std::function<void(InterfaceSound, std::chrono::nanoseconds)> onFirstSample;

private:
    struct Voice {
        std::vector<float> samples;
        bool loaded = false;
        bool playing = false;
        bool started = false;
        size_t position = 0;
        float volume = 1;
        TimePoint triggeredAt;
    };
    mutable std::mutex m_mutex;
    std::array<Voice, allSoundEffects.size()> m_voices;
    std::vector<float> m_scratch;
};

} // namespace vesko::controls
