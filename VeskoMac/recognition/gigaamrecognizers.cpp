/*
 * Adapts the gigaam library to the LocalRecognizer interface. The factory builds an adapter from a
 * model folder and its own hyperparameters; the adapter converts paths, text and timed words, and
 * carries cancellation across, by a callback for files and by checks around the call for samples.
 */
#include "gigaamrecognizers.h"

#include <gigaam/recognizer.h>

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
            // Translated so that callers meet one cancellation type; other exceptions from the
            // library pass through unchanged.
            throw CancelledError();
        }
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double>,
                                                   const CancellationToken &token) override
    {
        token.throwIfCancelled();
        const gigaam::GigaAMResult result = m_recognizer.recognizer().transcribe(samples, 16000);
        // The call above is given no token, so a cancellation during it takes effect only here,
        // and the finished result is dropped.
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

} // namespace

std::unique_ptr<LocalRecognizer> GigaAMRecognizerFactory::create(LocalRecognitionEngine engine, const QString &folder)
{
    switch (engine) {
    // Both values lead to the same adapter; other engines end in an exception, not a null pointer.
    case LocalRecognitionEngine::gigaam:
    case LocalRecognitionEngine::gigaamCoreML:
        return std::make_unique<GigaAMEngineRecognizer>(folder, m_hyperParams);
    default:
        throw LocalRecognitionError(LocalRecognitionError::Code::unsupportedDevice);
    }
}

} // namespace vesko
