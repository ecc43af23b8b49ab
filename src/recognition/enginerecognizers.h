#pragma once
// The recognizers of every local engine on this platform: GigaAM (gigaamrecognizers.h),
// Parakeet and Whisper, each over its engine library and loaded from the folder its
// installation converted.
//
// Parakeet takes no language hint (it recognises its 25 languages as they come); its text gets
// a space after sentence punctuation and commas run into the next word. Whisper is given the
// dictation's language, or detects it for "auto", and its window texts are joined as the other
// engines' windows are. Every engine cuts a dictation in its pauses (speechcuts.h).

#include "gigaamrecognizers.h"

#include <QString>
#include <QStringList>

#include <speechactivity/speechactivity.h>

#include <span>

namespace vesko {

/// "a.Bc" becomes "a. Bc" (sentence punctuation before a capitalised word), "a,b" becomes "a, b".
QString fixPunctuationSpacing(const QString &text);
/// Segment texts trimmed, empty ones dropped, joined with single spaces; a segment that
/// continues an unfinished sentence loses its capital (speech::joinTexts).
QString joinRecognizerSegments(const QStringList &segments);

class EngineRecognizerFactory : public LocalRecognizerFactory {
public:
    /// `clock`: the uptime of the budgets; the system clock when null.
    /// `speechModel`: the speech-activity model file the recognizers cut dictations with.
    explicit EngineRecognizerFactory(gigaam::GigaAMHyperParams hyperParams = {}, const Clock *clock = nullptr,
                                     std::span<const uint8_t> speechModel = speechactivity::builtinModel());
    std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine engine, const QString &folder) override;

private:
    GigaAMRecognizerFactory m_gigaam;
    const Clock &m_clock;
    std::span<const uint8_t> m_speechModel;
};

} // namespace vesko
