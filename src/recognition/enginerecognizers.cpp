#include "enginerecognizers.h"

#include "clock.h"

#include <parakeet/parakeet.h>
#include <speech/texts.h>
#include <whisper/whisper.h>

#include <QRegularExpression>

namespace vesko {

QString fixPunctuationSpacing(const QString &text)
{
    static const QRegularExpression sentence(QStringLiteral("([.!?…])(?=\\p{Lu}\\p{Ll})"));
    static const QRegularExpression comma(QStringLiteral(",(?=\\p{L})"));
    QString result = text;
    result.replace(sentence, QStringLiteral("\\1 "));
    result.replace(comma, QStringLiteral(", "));
    return result;
}

QString joinRecognizerSegments(const QStringList &segments)
{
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

class ParakeetEngineRecognizer final : public LocalRecognizer {
public:
    ParakeetEngineRecognizer(const QString &folder, const Clock &clock)
        : m_recognizer(std::filesystem::path(folder.toStdString()))
        , m_clock(clock)
    {
    }

    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds, const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        const parakeet::Transcript transcript =
            m_recognizer.transcribeFile(std::filesystem::path(wavPath.toStdString()), [&budget] { budget.check(); });
        return fixPunctuationSpacing(QString::fromStdString(transcript.text));
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double> maximumSeconds,
                                                   const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        return timedWordsOf(m_recognizer.transcribe(samples, [&budget] { budget.check(); }).words);
    }

private:
    parakeet::Recognizer m_recognizer;
    const Clock &m_clock;
};

class WhisperEngineRecognizer final : public LocalRecognizer {
public:
    WhisperEngineRecognizer(const QString &folder, const Clock &clock)
        : m_recognizer(std::filesystem::path(folder.toStdString()))
        , m_clock(clock)
    {
    }

    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds, const CancellationToken &token) override
    {
        return transcribeSpeech(wavPath, QStringLiteral("auto"), maximumSeconds, token);
    }

    QString transcribeSpeech(const QString &wavPath, const QString &language, std::optional<double> maximumSeconds,
                             const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        const whisper::Transcript transcript =
            m_recognizer.transcribeFile(std::filesystem::path(wavPath.toStdString()), options(language), [&budget] { budget.check(); });
        return joinRecognizerSegments({QString::fromStdString(transcript.text)});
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
        whisper::Options result;
        if (language != u"auto")
            result.language = language.toStdString();
        return result;
    }

    whisper::Recognizer m_recognizer;
    const Clock &m_clock;
};

} // namespace

EngineRecognizerFactory::EngineRecognizerFactory(gigaam::GigaAMHyperParams hyperParams, const Clock *clock)
    : m_gigaam(hyperParams, clock)
    , m_clock(clock ? *clock : Clock::system())
{
}

std::unique_ptr<LocalRecognizer> EngineRecognizerFactory::create(LocalRecognitionEngine engine, const QString &folder)
{
    switch (engine) {
    case LocalRecognitionEngine::parakeet:
        return std::make_unique<ParakeetEngineRecognizer>(folder, m_clock);
    case LocalRecognitionEngine::whisperKit:
        return std::make_unique<WhisperEngineRecognizer>(folder, m_clock);
    default:
        return m_gigaam.create(engine, folder);
    }
}

} // namespace vesko
