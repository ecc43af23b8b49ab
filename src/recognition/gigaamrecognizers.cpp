#include "gigaamrecognizers.h"

#include <gigaam/recognizer.h>
#include <gigaamwindowedrecognizer.h>

#include <limits>

namespace vesko {

namespace {

class GigaAMEngineRecognizer : public LocalRecognizer {
public:
    GigaAMEngineRecognizer(const QString &folder, const gigaam::GigaAMHyperParams &hp)
        : m_recognizer(std::filesystem::path(folder.toStdString()), hp)
    {
    }

    QString transcribeFile(const QString &wavPath, std::optional<double>, const CancellationToken &token) override
    {
        try {
            const std::string text = m_recognizer.transcribe(std::filesystem::path(wavPath.toStdString()),
                                                             [&token] { return token.isCancelled(); });
            return QString::fromStdString(text);
        } catch (const gigaam::GigaAMCancelled &) {
            throw CancelledError();
        }
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double>,
                                                   const CancellationToken &token) override
    {
        token.throwIfCancelled();
        const gigaam::GigaAMResult result = m_recognizer.recognizer().transcribe(samples, 16000);
        token.throwIfCancelled();
        std::vector<GigaAMTimedWord> words;
        words.reserve(result.words.size());
        for (const auto &w : result.words)
            words.push_back({QString::fromStdString(w.text), w.start, w.end});
        return words;
    }

private:
    gigaam::GigaAMLocalRecognizer m_recognizer;
};

// The "Core ML" engine: the same network with its own windows, chunking and timed words,
// with a time budget and a speech-activity detector where one exists.
class GigaAMCoreMLEngineRecognizer : public LocalRecognizer {
public:
    GigaAMCoreMLEngineRecognizer(const QString &folder, const gigaam::GigaAMHyperParams &hp)
        : m_recognizer(std::filesystem::path(folder.toStdString()), options(hp))
    {
    }

    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds,
                           const CancellationToken &token) override
    {
        return m_recognizer.transcribe(std::filesystem::path(wavPath.toStdString()), maximumSeconds, token);
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double> maximumSeconds,
                                                   const CancellationToken &token) override
    {
        return m_recognizer.transcribe(samples, maximumSeconds.value_or(std::numeric_limits<double>::infinity()), token);
    }

    bool hasSpeechActivityDetector() const override { return m_recognizer.usesSpeechCuts(); }

private:
    static localrecognition::GigaAMCoreMLRecognizer::Options options(const gigaam::GigaAMHyperParams &hp)
    {
        localrecognition::GigaAMCoreMLRecognizer::Options o;
        o.engine.hyperParams = hp;
        return o;
    }

    localrecognition::GigaAMCoreMLRecognizer m_recognizer;
};

} // namespace

std::unique_ptr<LocalRecognizer> GigaAMRecognizerFactory::create(LocalRecognitionEngine engine, const QString &folder)
{
    switch (engine) {
    case LocalRecognitionEngine::gigaam:
        return std::make_unique<GigaAMEngineRecognizer>(folder, m_hyperParams);
    case LocalRecognitionEngine::gigaamCoreML:
        return std::make_unique<GigaAMCoreMLEngineRecognizer>(folder, m_hyperParams);
    default:
        throw LocalRecognitionError(LocalRecognitionError::Code::unsupportedDevice);
    }
}

} // namespace vesko
