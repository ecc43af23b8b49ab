#pragma once
// @brief The process's interface-sound player: every effect decoded once into a voice of an
// in-process mixer, and one audio output (Qt Multimedia's QAudioSink on the default device)
// that the mixer feeds on a thread of its own. play() only hands the effect to the mixer and
// wakes the output, so the main thread never waits for the audio server. An effect without a
// voice, or a desktop without an audio server, sounds the system beep instead.
//
//   PulseSoundEffectPlayer::shared().play(InterfaceSound::recordingStart, 0.8f);

#include "soundeffect.h"
#include "soundmixer.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace vesko::controls {

class SoundOutput;

class PulseSoundEffectPlayer final : public QObject, public SoundEffectPlayer {
    Q_OBJECT
public:
    struct Options {
        /// The bytes of a named WAV resource, empty when there is none. By default the
        /// application's own sounds, compiled in under :/vesko/sounds/.
        std::function<QByteArray(const QString &name)> resource;
        /// The fallback; by default the desktop's beep.
        std::function<void()> beep;
        /// Open an audio output (off: only the mixer runs, for tests of its rules).
        bool output = true;
        /// Told, on the output's thread, when an effect's first sample goes out.
        std::function<void(InterfaceSound, std::chrono::nanoseconds)> firstSample;
    };
    /// opening: the stream is being made or has not yet played out its first buffer (effects
    /// played meanwhile are heard, perhaps late); ready: what is played goes out at once;
    /// unavailable: plays beep.
    enum class OutputState { opening, ready, unavailable };

    /// The one player of the process, made and preloaded on first use.
    static PulseSoundEffectPlayer &shared();
    /// A handle that plays on shared(), making it on its first sound.
    static std::shared_ptr<SoundEffectPlayer> sharedHandle();

    PulseSoundEffectPlayer();
    explicit PulseSoundEffectPlayer(Options options);
    ~PulseSoundEffectPlayer() override;

    void play(InterfaceSound effect, float volume) override;
    bool hasVoice(InterfaceSound effect) const { return m_mixer.hasVoice(effect); }
    OutputState outputState() const { return m_state.load(); }
    SoundMixer &mixer() { return m_mixer; }
    /// Stops the output and its thread; later plays beep.
    void shutdown();

private:
    void preload();
    void beep();
    void setState(OutputState state);

    Options m_options;
    SoundMixer m_mixer;
    std::atomic<OutputState> m_state{OutputState::unavailable};
    QThread *m_thread = nullptr;
    SoundOutput *m_output = nullptr; // lives on m_thread
    std::chrono::steady_clock::time_point m_lastReopen;

    friend class SoundOutput;
};

} // namespace vesko::controls
