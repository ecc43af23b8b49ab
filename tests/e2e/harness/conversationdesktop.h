#pragma once
// @brief The sound and keys of a conversation on the test desktop: a microphone of its own (a
// null sink "vesko_mic" whose monitor a remap source "vesko_mic_in" offers as the default
// source) beside the default sink "vesko_speaker", whose monitor is the call audio; speech in
// two voices played into either; and the recording chord Ctrl+Alt+R through XTest.
//
//   ConversationSinks audio;              // until it goes: the microphone is "vesko_mic_in"
//   ConversationSinks::playInto(ConversationSinks::micSink, wav);
//   pressChord(recordKey);

#include <QString>
#include <QStringList>

#include <chrono>

namespace vesko::e2e {

class ConversationSinks {
public:
    static constexpr const char *micSink = "vesko_mic";
    static constexpr const char *callSink = "vesko_speaker";

    ConversationSinks();
    ~ConversationSinks();
    ConversationSinks(const ConversationSinks &) = delete;
    ConversationSinks &operator=(const ConversationSinks &) = delete;

    /// The microphone is in place and the default source.
    bool isReady() const { return m_ready; }

    /// `phrase` spoken by espeak-ng's Russian `voice` (a variant such as "ru+m3" or "ru+f2").
    static bool synthesize(const QString &phrase, const QString &voice, const QString &path);
    /// Plays `path` into the sink named `sink` to its end; false on failure.
    static bool playInto(const char *sink, const QString &path, std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    QStringList m_modules;
    bool m_ready = false;
};

/// Types `text` (Latin letters, digits, spaces and basic punctuation) through XTest into the
/// focused window, Shift held for capitals; false when a character has no key.
bool typeLatin(const QString &text);

/// X keycodes of keys the tests press.
inline constexpr unsigned returnKey = 36;
inline constexpr unsigned escapeKey = 9;
inline constexpr unsigned leftControlKey = 37;
inline constexpr unsigned letterAKey = 38;

/// X keycode of the letter R, the recording chord's key.
inline constexpr unsigned recordKey = 27;
/// Ctrl+Alt+`keycode` pressed and released through XTest, as a person's keyboard would.
bool pressChord(unsigned keycode);

} // namespace vesko::e2e
