/*
 * Puts the Parakeet and Whisper engines behind the LocalRecognizer interface and chooses the
 * recognizer for an engine, leaving the remaining engines to the GigaAM factory. Each call builds
 * its own InferenceBudget from the time limit and the token and passes its check down through the
 * work, so a deadline or a cancellation ends the call as an exception. A file is loaded, cut into
 * chunks by SpeechCuts, recognized chunk by chunk and tidied as one text. Samples given directly
 * skip the cutting and the tidying and come back as timed words.
 */
#include "enginerecognizers.h"

#include "clock.h"
#include "speechcuts.h"

#include <parakeet/parakeet.h>
#include <speech/audio.h>
#include <speech/texts.h>
#include <whisper/whisper.h>

#include <QRegularExpression>

namespace vesko {

QString fixPunctuationSpacing(const QString &text)
{
    // The lookahead wants a capital followed by a small letter, so "end.Next" is split while
    // "U.S.A" and "3.5" stay whole. In "Wait...What" only the last dot matches, which gives
    // "Wait... What".
    static const QRegularExpression sentence(QStringLiteral("([.!?…])(?=\\p{Lu}\\p{Ll})"));
    // Only a letter after the comma counts, so the decimal "1,5" is left alone.
    static const QRegularExpression comma(QStringLiteral(",(?=\\p{L})"));
    QString result = text;
    // The lookahead does not consume the next word, so the replacement puts back just the
    // punctuation mark and adds the space.
    result.replace(sentence, QStringLiteral("\\1 "));
    result.replace(comma, QStringLiteral(", "));
    return result;
}

QString joinRecognizerSegments(const QStringList &segments)
{
    // The join works on UTF-8 strings; toStdString and fromStdString both use UTF-8, so Cyrillic
    // text survives the round trip.
    std::vector<std::string> pieces;
    pieces.reserve(size_t(segments.size()));
    for (const QString &segment : segments)
        pieces.push_back(segment.toStdString());
    return QString::fromStdString(speech::joinTexts(pieces));
}

namespace {

std::vector<GigaAMTimedWord> timedWordsOf(const std::vector<speech::TimedWord> &words)
{
    std::vector<GigaAMTimedWord> result;
    result.reserve(words.size());
    for (const speech::TimedWord &w : words)
        result.push_back({QString::fromStdString(w.text), w.start, w.end});
    return result;
}

/// A recognizer's file: its 16 kHz samples, checked after loading.
std::vector<float> samplesOf(const QString &wavPath, const std::function<void()> &check)
{
    // Checked before loading too, so a call that is already cancelled, or has a budget of zero,
    // never reads the file.
    check();
    std::vector<float> samples = speech::AudioLoader::load(std::filesystem::path(wavPath.toStdString()), 16000).samples;
    check();
    return samples;
}

// Keeps the clock by reference, so the clock must outlive the recognizer.
class ParakeetEngineRecognizer final : public LocalRecognizer {
public:
    ParakeetEngineRecognizer(const QString &folder, const Clock &clock, std::span<const uint8_t> speechModel)
        : m_recognizer(std::filesystem::path(folder.toStdString()))
        , m_clock(clock)
        , m_cuts(speechModel)
    {
    }

    bool usesSpeechCuts() const override { return m_cuts.available(); }

    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds, const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        // One check serves loading, cutting and every chunk, so the limit covers the whole
        // dictation and not each chunk. It refers to the local budget, which is fine because all
        // of this work ends before the method returns.
        const std::function<void()> check = [&budget] { budget.check(); };
        const std::string text = m_cuts.transcribe(
            samplesOf(wavPath, check), [&](const std::vector<float> &chunk) { return heard(chunk, check); }, check, chunkLimits());
        return fixPunctuationSpacing(QString::fromStdString(text));
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double> maximumSeconds,
                                                   const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        // The samples go to the engine in one piece, and the words keep the engine's own spelling
        // and times.
        return timedWordsOf(heard(samples, [&budget] { budget.check(); }).words);
    }

private:
    // The engine's own windows are 30 s: a chunk is one of them. It hears the audio as recorded:
    // silence added before or after it (0.25 or 0.5 s) made more word errors than it saved on
    // the English and Russian sets (speechcuts_bench --margins).
    static speech::ChunkLimits chunkLimits() { return speech::ChunkLimits::forWindow(30 * 16000); }

    // The single way into the engine for both files and samples; it only repacks the transcript
    // into the form SpeechCuts takes.
    speech::ChunkText heard(const std::vector<float> &samples, const std::function<void()> &check) const
    {
        parakeet::Transcript t = m_recognizer.transcribe(samples, check);
        return {std::move(t.text), std::move(t.words)};
    }

    parakeet::Recognizer m_recognizer;
    const Clock &m_clock;
    SpeechCuts m_cuts;
};

// Differs from the Parakeet recognizer in carrying a language through the chunks. The clock is
// held by reference here as well.
class WhisperEngineRecognizer final : public LocalRecognizer {
public:
    WhisperEngineRecognizer(const QString &folder, const Clock &clock, std::span<const uint8_t> speechModel)
        : m_recognizer(std::filesystem::path(folder.toStdString()))
        , m_clock(clock)
        , m_cuts(speechModel)
    {
    }

    bool usesSpeechCuts() const override { return m_cuts.available(); }

    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds, const CancellationToken &token) override
    {
        return transcribeSpeech(wavPath, QStringLiteral("auto"), maximumSeconds, token);
    }

    /// Chunking by voice activity: the dictation's long silences taken out and its chunks of at
    /// most one 30 s window cut in pauses; the language detected in the first chunk is the
    /// rest's.
    QString transcribeSpeech(const QString &wavPath, const QString &language, std::optional<double> maximumSeconds,
                             const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        const std::function<void()> check = [&budget] { budget.check(); };
        // Local to the call and changed by the lambda below, so a language found in one dictation
        // does not carry over to the next.
        whisper::Options chosen = options(language);
        const auto recognize = [&](const std::vector<float> &chunk) {
            whisper::Transcript t = m_recognizer.transcribe(chunk, chosen, check);
            // With "auto", a first chunk heard as "ru" makes every later chunk decode in "ru". A
            // chunk that yields no language leaves the option unset, and the next one detects
            // again. A language given by the caller is never replaced.
            if (!chosen.language && !t.language.empty())
                chosen.language = t.language;
            return speech::ChunkText{std::move(t.text), std::move(t.words)};
        };
        // The window is counted in samples: 30 s at 16000 per second is 480000.
        const std::string text = m_cuts.transcribe(samplesOf(wavPath, check), recognize, check, speech::ChunkLimits::forWindow(30 * 16000));
        // The chunks are already one text here, so there is nothing left to join; the call is made
        // for its trimming.
        return joinRecognizerSegments({QString::fromStdString(text)});
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double> maximumSeconds,
                                                   const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        return timedWordsOf(m_recognizer.transcribe(samples, options(QStringLiteral("auto")), [&budget] { budget.check(); }).words);
    }

private:
    /// "auto" detects the language from the audio; any other code is the one decoded in.
    static whisper::Options options(const QString &language)
    {
        // The option stays unset for "auto", which is what the chunk loop tests. The comparison is
        // exact: "Auto" would be passed on as a language code.
        whisper::Options result;
        if (language != u"auto")
            result.language = language.toStdString();
        return result;
    }

    whisper::Recognizer m_recognizer;
    const Clock &m_clock;
    SpeechCuts m_cuts;
};

} // namespace

// The pointer goes to the GigaAM factory as it came, while this class replaces null with the
// system clock. A clock passed in must outlive the factory and the recognizers it creates.
EngineRecognizerFactory::EngineRecognizerFactory(gigaam::GigaAMHyperParams hyperParams, const Clock *clock,
                                                 std::span<const uint8_t> speechModel)
    : m_gigaam(hyperParams, clock, speechModel)
    , m_clock(clock ? *clock : Clock::system())
    , m_speechModel(speechModel)
{
}

std::unique_ptr<LocalRecognizer> EngineRecognizerFactory::create(LocalRecognitionEngine engine, const QString &folder)
{
    switch (engine) {
    case LocalRecognitionEngine::parakeet:
        return std::make_unique<ParakeetEngineRecognizer>(folder, m_clock, m_speechModel);
    case LocalRecognitionEngine::whisperKit:
        return std::make_unique<WhisperEngineRecognizer>(folder, m_clock, m_speechModel);
    // GigaAM's factory takes its own two engines and throws unsupportedDevice for the rest, so an
    // engine without a case here ends in that error.
    default:
        return m_gigaam.create(engine, folder);
    }
}

} // namespace vesko
