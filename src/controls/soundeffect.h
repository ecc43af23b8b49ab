#pragma once
// @brief The interface sounds: the nine effects, what callers play them through, and the failure
// sound the application builds in memory.
//
// Callers decide whether and how loud (the sound settings); a player plays what it is asked.

#include <QByteArray>
#include <QString>

#include <array>

namespace vesko {
class TypedSettings;
}

namespace vesko::controls {

enum class InterfaceSound { recordingStart, recordingEnd, transcriptInsert, copy, undo, error, trash, tear, restore };

inline constexpr std::array<InterfaceSound, 9> allSoundEffects = {
    InterfaceSound::recordingStart, InterfaceSound::recordingEnd, InterfaceSound::transcriptInsert,
    InterfaceSound::copy,           InterfaceSound::undo,         InterfaceSound::error,
    InterfaceSound::trash,          InterfaceSound::tear,         InterfaceSound::restore,
};

/// The copy sound plays at half the set volume (0 to 1) wherever text is copied, below the
/// dictation's own sounds.
inline constexpr float copySoundVolume(double volume) { return float(volume * 0.5); }

/// The WAV resource of an effect ("Start", ...); empty for `error`, which is built in memory.
QString soundResourceName(InterfaceSound effect);

/// What callers play sounds through; the application's is PulseSoundEffectPlayer::shared().
class SoundEffectPlayer {
public:
    virtual ~SoundEffectPlayer() = default;
    /// Plays `effect` from its start at `volume` (0 to 1); never blocks, never fails.
    virtual void play(InterfaceSound effect, float volume) = 0;
};

/// The failure sound: two decaying tones (587.33 Hz, then 440 Hz from 0.11 s), 0.36 s of
/// 48 kHz mono 16-bit PCM, as a complete 34,604-byte WAV file.
QByteArray errorSoundData();


} // namespace vesko::controls
