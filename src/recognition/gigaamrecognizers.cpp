/*
 * Runs the GigaAM engine behind the LocalRecognizer interface and implements the budget that
 * limits every local inference call. A method creates a budget, hands its check to the engine, and
 * relies on the exception from that check to stop the work. Files are cut into chunks first,
 * single sample buffers go to the engine directly, and a batch of clips is spread over lanes with
 * one budget per clip. The factory turns an unreadable manifest into an engine error.
 */
#include "gigaamrecognizers.h"

#include "clock.h"
#include "speechcuts.h"

#include <speech/audio.h>

#include <speech/errors.h>

#include <nlohmann/json.hpp>

namespace vesko {

// The deadline is fixed here, so the time runs from construction: 5 s at uptime 100 s ends at 105
// s. A negative limit counts as zero, and without a limit only the token can end the work.
InferenceBudget::InferenceBudget(const Clock &clock, std::optional<double> seconds, CancellationToken token)
    : m_clock(clock)
    , m_token(std::move(token))
{
    // Beyond a few months (an infinite budget included) there is no deadline to keep.
    if (seconds && *seconds < 1e7)
        m_deadline = clock.uptimeNow() + vesko::seconds(std::max(*seconds, 0.0));
}

// Has to be called repeatedly by the work it limits, as nothing interrupts that work from outside.
// Cancellation is tested first, so it wins when the deadline has passed as well.
void InferenceBudget::check() const
{
    if (m_token.isCancelled())
        throw CancelledError();
    // Reaching the deadline is enough, so a budget of zero fails at the first check even if the
    // clock has not moved.
    if (m_deadline && m_clock.uptimeNow() >= *m_deadline)
        throw LocalInferenceDeadline();
}

namespace {

// The filler setting affects only the text of transcribeFile; timed words keep every word the
// engine heard. The clock is held by reference and must outlive the recognizer.
class GigaAMEngineRecognizer final : public LocalRecognizer {
public:
    GigaAMEngineRecognizer(const QString &folder, const gigaam::GigaAMHyperParams &hp, bool removesFillers,
                           const Clock &clock, std::span<const uint8_t> speechModel)
        : m_recognizer(std::filesystem::path(folder.toStdString()), hp)
        , m_removesFillers(removesFillers)
        , m_clock(clock)
        , m_cuts(speechModel)
    {
    }

    bool usesSpeechCuts() const override { return m_cuts.available(); }

    /// The dictation in chunks of at most 20 s cut in its pauses (fixed 20 s windows without a
    /// detector).
    QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds,
                           const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        const std::function<void()> check = [&budget] { budget.check(); };
        // Loading takes no check of its own, so the budget is tested on both sides of it.
        check();
        const speech::AudioBuffer audio = speech::AudioLoader::load(std::filesystem::path(wavPath.toStdString()), 16000);
        check();
        // Every chunk gets the same check, so all chunks together share one time limit.
        const auto recognize = [&](const std::vector<float> &chunk) {
            gigaam::WindowedRecognizer::Transcript t = m_recognizer.transcribe(chunk, check);
            return speech::ChunkText{std::move(t.text), std::move(t.words)};
        };
        const std::string text = m_cuts.transcribe(audio.samples, recognize, check);
        // Fillers are removed from the joined text, after all chunks are recognized, and not from
        // each chunk.
        return QString::fromStdString(m_removesFillers ? gigaam::removingFillers(text) : text);
    }

    std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples, std::optional<double> maximumSeconds,
                                                   const CancellationToken &token) override
    {
        const InferenceBudget budget(m_clock, maximumSeconds, token);
        const gigaam::WindowedRecognizer::Transcript transcript =
            m_recognizer.transcribe(samples, [&budget] { budget.check(); });
        return timedWords(transcript);
    }

    // Unlike the other methods, the limit applies to each clip. With 10 s each, a clip's time
    // starts when checkOf is called for it, not when the batch begins.
    std::vector<std::vector<GigaAMTimedWord>> transcribeEachSamples(const std::vector<std::vector<float>> &clips,
                                                                    std::optional<double> maximumSecondsEach,
                                                                    const CancellationToken &token) override
    {
        // Each lane writes the budgets of its own clips only.
        std::vector<std::optional<InferenceBudget>> budgets(clips.size());
        auto checkOf = [&](size_t clip) -> gigaam::WindowedRecognizer::Check {
            // The vector has its full size before any lane starts and never grows, so this
            // reference stays valid for the check returned below. The budgets live until the whole
            // batch is done.
            InferenceBudget &budget = budgets[clip].emplace(m_clock, maximumSecondsEach, token);
            return [&budget] { budget.check(); };
        };
        const int lanes = gigaam::WindowedRecognizer::lanesForComputeThreads();
        const std::vector<gigaam::WindowedRecognizer::Transcript> transcripts = m_recognizer.transcribeEach(clips, lanes, checkOf);
        std::vector<std::vector<GigaAMTimedWord>> words;
        words.reserve(transcripts.size());
        // The word lists keep the order of the transcripts.
        for (const gigaam::WindowedRecognizer::Transcript &transcript : transcripts)
            words.push_back(timedWords(transcript));
        return words;
    }

private:
    static std::vector<GigaAMTimedWord> timedWords(const gigaam::WindowedRecognizer::Transcript &transcript)
    {
        std::vector<GigaAMTimedWord> words;
        words.reserve(transcript.words.size());
        for (const gigaam::TimedWord &w : transcript.words)
            words.push_back({QString::fromStdString(w.text), w.start, w.end});
        return words;
    }

    gigaam::WindowedRecognizer m_recognizer;
    bool m_removesFillers;
    const Clock &m_clock;
    SpeechCuts m_cuts;
};

} // namespace

std::unique_ptr<LocalRecognizer> GigaAMRecognizerFactory::create(LocalRecognitionEngine engine, const QString &folder)
{
    // Other engines are refused before the folder is touched.
    if (engine != LocalRecognitionEngine::gigaam && engine != LocalRecognitionEngine::gigaamCoreML)
        throw LocalRecognitionError(LocalRecognitionError::Code::unsupportedDevice);
    try {
        // The comparison is the filler setting: gigaamCoreML removes fillers from its text, while
        // gigaam keeps them.
        return std::make_unique<GigaAMEngineRecognizer>(folder, m_hyperParams, engine == LocalRecognitionEngine::gigaamCoreML, m_clock,
                                                        m_speechModel);
    } catch (const nlohmann::json::exception &e) {
        // A manifest that is no JSON, or not the network's, is a model folder the engine
        // cannot read, as a missing file is.
        throw speech::EngineError::invalidManifest(e.what());
    }
}

} // namespace vesko
