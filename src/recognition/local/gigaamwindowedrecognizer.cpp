/*
 * Accepts transcription requests and runs the engine for them on one serial queue. Sample requests
 * go straight to the engine and return timed words. File requests are loaded, optionally analysed
 * for speech and cut into chunks on the calling thread; the queued job then decodes the chunks and
 * merges them into one text without fillers. Each request has its own cancellation object, created
 * before any waiting, so time spent in the queue counts against the budget.
 */
#include "gigaamwindowedrecognizer.h"

#include "dictationchunks.h"
#include "recognizersegments.h"

#include <gigaam/audio.h>

namespace vesko::localrecognition {

GigaAMCoreMLRecognizer::GigaAMCoreMLRecognizer(const std::filesystem::path &modelFolder, const Options &options)
    : m_queue(std::make_unique<SerialQueue>(queueLabel))
    , m_clock(options.clock ? options.clock : &Clock::system())
{
    // Copied so that a missing engine clock can be replaced; budgets and statistics then use the
    // same clock by default.
    GigaAMCoreML::Options engine = options.engine;
    if (!engine.clock)
        engine.clock = m_clock;
    m_model = std::make_unique<GigaAMCoreML>(modelFolder, modelFolder, false, engine);
    // The detector may be null; file requests then fall back to plain windows.
    m_speech = options.speechActivity ? options.speechActivity() : SpeechActivity::create();
}

GigaAMCoreMLRecognizer::GigaAMCoreMLRecognizer(std::unique_ptr<GigaAMCoreML> engine, std::unique_ptr<SpeechActivity> speech,
                                               const Clock *clock)
    : m_queue(std::make_unique<SerialQueue>(queueLabel))
    , m_model(std::move(engine))
    , m_speech(std::move(speech))
    , m_clock(clock ? clock : &Clock::system())
{
}

// The queue is declared before the engine and would by default be destroyed after it, hence the
// explicit reset.
GigaAMCoreMLRecognizer::~GigaAMCoreMLRecognizer()
{
    m_queue.reset(); // finish queued work before the engine goes
}

std::vector<GigaAMTimedWord> GigaAMCoreMLRecognizer::transcribe(const std::vector<float> &samples, double maximumSeconds,
                                                                const CancellationToken &token)
{
    InferenceCancellation cancellation(*m_clock, std::max(maximumSeconds, 0.0));
    // Declared after the cancellation object and so destroyed before it, since the callback refers
    // to that object.
    CancellationRegistration registration(token, [&cancellation] { cancellation.cancel(); });
    GigaAMCoreML &model = *m_model;
    // Capturing by reference relies on sync() blocking until the job has finished.
    auto work = [&model, &samples, &cancellation] {
        cancellation.check();
        model.transcribe(samples, windowSeconds, cancellation);
        cancellation.check();
        // Read in the same job as the transcription; otherwise another request could replace the
        // engine's tokens in between.
        return model.timedWords(static_cast<double>(samples.size()) / 16000.0);
    };
    return m_queue->sync(std::move(work));
}

QString GigaAMCoreMLRecognizer::transcribe(const std::filesystem::path &fileURL, std::optional<double> maximumSeconds,
                                           const CancellationToken &token)
{
    InferenceCancellation cancellation(*m_clock, maximumSeconds ? *maximumSeconds
                                                                : std::numeric_limits<double>::infinity());
    CancellationRegistration registration(token, [&cancellation] { cancellation.cancel(); });
    const gigaam::AudioBuffer audio = gigaam::AudioLoader::load(fileURL, 16000);
    // Loading counts against the budget as well, so a slow read can end the request here.
    cancellation.check();
    return transcribeLoaded(audio.samples, cancellation);
}

QString GigaAMCoreMLRecognizer::transcribeLoaded(const std::vector<float> &samples, InferenceCancellation &cancellation)
{
    std::optional<std::vector<float>> probabilities;
    if (m_speech) {
        probabilities = m_speech->probabilities(samples);
        cancellation.check();
    }
    const std::vector<DictationChunks::Chunk> chunks = DictationChunks::chunks(samples, probabilities);
    // Chunks cut without probabilities have no cut positions to stitch by, so their texts are
    // simply joined.
    const bool stitched = probabilities.has_value();
    GigaAMCoreML &model = *m_model;
    auto work = [&model, &chunks, &cancellation, stitched] {
        std::vector<std::vector<DictationChunks::Word>> words;
        QStringList texts;
        for (const DictationChunks::Chunk &chunk : chunks) {
            cancellation.check();
            const GigaAMCoreML::Result result = model.transcribe(chunk.samples, windowSeconds, cancellation);
            if (stitched) {
                std::vector<DictationChunks::Word> list;
                // The next chunk's transcription clears the tokens, so the words are collected
                // now. Their times count from the chunk's start, as stitch() expects.
                for (const GigaAMTimedWord &w : model.timedWords(static_cast<double>(chunk.samples.size()) / 16000.0))
                    list.emplace_back(w.text, w.start);
                // Pushed even when empty, to keep words and chunks aligned by index.
                words.push_back(std::move(list));
            } else {
                texts << result.text;
            }
        }
        cancellation.check();
        const QString text = stitched ? DictationChunks::stitch(chunks, words) : RecognizerSegments::join(texts);
        return DictationChunks::removingFillers(text);
    };
    return m_queue->sync(std::move(work));
}

} // namespace vesko::localrecognition
