/*
 * Turns sample buffers into text and timed tokens, window by window. Loading builds the encoder
 * and step network from the weights, then the front end and tokenizer, and times these stages. A
 * transcription resets the token list and the time offset, then runs features, encoder and greedy
 * search on each window, adding non-blank tokens with their times in the whole signal. Words are
 * built afterwards from those stored tokens, so they must be read before the next transcription
 * clears them. Cancellation and deadlines leave as exceptions from checks between the steps.
 */
#include "gigaamwindowedengine.h"

#include "dictationchunks.h"
#include "recognizersegments.h"

#include <gigaam/bundle.h>
#include <gigaam/errors.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace vesko::localrecognition {

namespace {

double seconds(Duration d) { return toSeconds(d); }

/// The network of a model folder's weights on the tensor layer.
class TensorWindowNetwork final : public GigaAMWindowNetwork {
public:
    // The store opens in the initializer list because the encoder and head are built from it. Each
    // lap call records the time since the previous one, so "encoderSeconds" includes opening the
    // weights and "jointSeconds" comes out near zero.
    TensorWindowNetwork(const std::filesystem::path &weights, const gigaam::GigaAMHyperParams &hp,
                        const std::function<void(const char *)> &lap)
        : m_store(weights)
        , m_blank(hp.blankId)
    {
        m_encoder = std::make_unique<gigaam::GigaAMEncoder>(m_store, hp.layerCount, hp);
        lap("encoderSeconds");
        m_head = std::make_unique<gigaam::GigaAMRNNTHead>(m_store, hp.blankId, hp);
        m_steps = gigaam::headStepNetwork(*m_head);
        m_store.clearCache(); // the modules hold their tensors; the cache would only pin them twice
        lap("decoderSeconds"); // the prediction and joint networks load together
        lap("jointSeconds");
    }

    gigaam::GigaAMEncoderOutput encode(const float *features, int64_t frames) override
    {
        // The two frame counts are equal because the features hold no padding.
        return m_encoder->encode(features, 64, frames, frames);
    }
    gigaam::RNNTStepNetwork &stepNetwork() override { return *m_steps; }
    int64_t blankId() const override { return m_blank; }

private:
    // Order matters: members are destroyed in reverse, so the step network goes before the head it
    // was made from, and the encoder and head before the store.
    gigaam::GigaAMTensorStore m_store;
    std::unique_ptr<gigaam::GigaAMEncoder> m_encoder;
    std::unique_ptr<gigaam::GigaAMRNNTHead> m_head;
    std::unique_ptr<gigaam::RNNTStepNetwork> m_steps;
    int64_t m_blank;
};

std::filesystem::path weightsOf(const std::filesystem::path &modelFolder)
{
    const gigaam::ModelBundle bundle(modelFolder);
    if (!bundle.weightsURL())
        throw gigaam::GigaAMError::weightsNotFound("weights file is not attached");
    // Returned by value, since the bundle is local to this function.
    return *bundle.weightsURL();
}

/// The search's step network with the request's checks (every 32 frames, from the first) and
/// the counts of the statistics.
class CheckedSteps final : public gigaam::RNNTStepNetwork {
public:
    CheckedSteps(gigaam::RNNTStepNetwork &network, const InferenceCancellation &cancellation)
        : m_network(network)
        , m_cancellation(cancellation)
    {
    }
    void beginDecode(const gigaam::Tensor &channels) override { m_network.beginDecode(channels); }
    void predict(std::optional<int64_t> token, const std::optional<gigaam::GigaAMRNNTDecoderState> &state,
                 gigaam::GigaAMRNNTDecoderOutput &out) override
    {
        // Runs before the network call, so a stopped request doesn't pay for another prediction.
        checkFrame();
        m_network.predict(token, state, out);
        ++predictorCalls;
    }
    void joint(int64_t frameIndex, const gigaam::GigaAMRNNTDecoderOutput &decoderOutput,
               std::vector<float> &logProbs) override
    {
        // The frame is stored first so that the check below sees the frame about to be joined.
        m_frame = frameIndex;
        checkFrame();
        m_network.joint(frameIndex, decoderOutput, logProbs);
        ++jointSteps;
    }

    double predictorCalls = 0, jointSteps = 0;

private:
    // At the first call of each frame; a prediction counts for the frame of the last joint.
    void checkFrame()
    {
        // Several symbols may be emitted on one frame; this keeps them from repeating its check.
        if (m_frame == m_checked)
            return;
        m_checked = m_frame;
        if (m_frame % GigaAMCoreML::checkInterval == 0)
            m_cancellation.check();
    }

    gigaam::RNNTStepNetwork &m_network;
    const InferenceCancellation &m_cancellation;
    // The start values make the first prediction check frame 0. The joint on frame 0 then skips,
    // frames 1 to 31 are only marked, and frame 32 checks again.
    int64_t m_frame = 0, m_checked = -1;
};

} // namespace

// ---- InferenceCancellation --------------------------------------------------------------

InferenceCancellation::InferenceCancellation(const Clock &clock, double budgetSeconds)
    : m_clock(clock)
{
    // Without a budget the deadline stays infinite and is not reached. With uptime 100 and a
    // budget of 5 it is 105; a budget of 0 gives the current uptime, so the very next check
    // throws.
    if (budgetSeconds != std::numeric_limits<double>::infinity())
        m_deadline = seconds(clock.uptimeNow()) + std::max(budgetSeconds, 0.0);
}

void InferenceCancellation::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
}

void InferenceCancellation::check() const
{
    bool cancelled;
    {
        // The flag can be set from another thread, hence the lock; it is released before anything
        // is thrown. The deadline needs none, being fixed at construction.
        std::lock_guard lock(m_lock);
        cancelled = m_cancelled;
    }
    if (cancelled)
        throw CancelledError();
    if (seconds(m_clock.uptimeNow()) >= m_deadline)
        throw LocalInferenceDeadline();
}

// ---- Loading ----------------------------------------------------------------------------

GigaAMCoreML::GigaAMCoreML(const std::filesystem::path &modelFolder, const std::filesystem::path &resourceFolder,
                           bool, const Options &options)
    : GigaAMCoreML(loadNetwork(modelFolder, options.hyperParams, options.clock ? *options.clock : Clock::system()),
                   resourceFolder, options.featureFrames, options.clock)
{
}

// A network passed in has no weights location or load timings, so encoderURL() stays empty and the
// timings hold just the front end entry.
GigaAMCoreML::GigaAMCoreML(std::unique_ptr<GigaAMWindowNetwork> network, const std::filesystem::path &resourceFolder,
                           int64_t featureFrames, const Clock *clock)
    : GigaAMCoreML(LoadedNetwork{std::move(network), {}, {}}, resourceFolder, featureFrames, clock)
{
}

// Both ways of constructing the engine end here. The clock is the first member initialised, which
// uptime() in the body depends on.
GigaAMCoreML::GigaAMCoreML(LoadedNetwork loaded, const std::filesystem::path &resourceFolder, int64_t featureFrames,
                           const Clock *clock)
    : m_clock(clock ? clock : &Clock::system())
    , m_network(std::move(loaded.network))
    , m_featureFrames(featureFrames)
    , m_encoderURL(std::move(loaded.location))
    , m_loadingTimings(std::move(loaded.timings))
{
    const double t = uptime();
    loadResources(resourceFolder);
    m_loadingTimings["frontendTokenizerSeconds"] = uptime() - t;
}

// Static because it runs while the delegating constructor's arguments are evaluated, before there
// is an object. The timer starts ahead of the manifest lookup, which therefore counts towards the
// encoder's time.
GigaAMCoreML::LoadedNetwork GigaAMCoreML::loadNetwork(const std::filesystem::path &modelFolder,
                                                      const gigaam::GigaAMHyperParams &hp, const Clock &clock)
{
    LoadedNetwork loaded;
    double t = seconds(clock.uptimeNow());
    auto lap = [&](const char *key) {
        const double now = seconds(clock.uptimeNow());
        loaded.timings[key] = now - t;
        t = now;
    };
    loaded.location = weightsOf(modelFolder);
    loaded.network = std::make_unique<TensorWindowNetwork>(loaded.location, hp, lap);
    return loaded;
}

GigaAMCoreML::~GigaAMCoreML() = default;

void GigaAMCoreML::loadResources(const std::filesystem::path &resourceFolder)
{
    // One frame is the smallest size with a meaningful capacity: 0 · 160 + 320 = 320 samples.
    if (m_featureFrames < 1)
        throw std::invalid_argument("an encoder input of at least one feature frame is needed");
    m_frontend = std::make_unique<gigaam::MelSpectrogramProcessor>(gigaam::MelSpectrogramConfig{}, resourceFolder);
    m_tokenizer = std::make_unique<gigaam::SentencePieceTokenizer>(resourceFolder / "tokenizer.model");
}

double GigaAMCoreML::uptime() const { return seconds(m_clock->uptimeNow()); }

// ---- Transcription ----------------------------------------------------------------------

GigaAMCoreML::Result GigaAMCoreML::transcribe(const std::vector<float> &samples, double windowSeconds,
                                              const InferenceCancellation &cancellation)
{
    // Tokens of the previous call are dropped here, not at the end, so that timedWords() can still
    // read them after this method returns.
    m_tokenEvents.clear();
    m_chunkOffset = 0;
    Result result;
    QStringList texts;
    for (const std::vector<float> &window : DictationChunks::windows(samples, windowSeconds)) {
        cancellation.check();
        Result part = decodeWindow(window, cancellation);
        texts << part.text;
        // Moved on only after decoding, as the window's own tokens need its start. After a first
        // window of 320,000 samples the offset is 20 s, and a token on frame 10 of the second gets
        // 20.4 s.
        m_chunkOffset += static_cast<double>(window.size()) / 16000.0;
        // Times and step counts add up over the windows; an input that yields no window leaves the
        // statistics empty.
        for (const auto &[key, value] : part.statistics)
            result.statistics[key] += value;
    }
    result.text = RecognizerSegments::join(texts);
    return result;
}

// Appends to m_tokenEvents and reads m_chunkOffset but resets neither; transcribe() does that. A
// direct call therefore continues from whatever state the last one left.
GigaAMCoreML::Result GigaAMCoreML::decodeWindow(const std::vector<float> &window, const InferenceCancellation &cancellation)
{
    const double start = uptime();
    const int64_t n = static_cast<int64_t>(window.size());
    // With the default 1,999 frames the limit is 1,998 · 160 + 320 = 320,000 samples, exactly 20
    // s, so a full window still passes.
    if (n > windowCapacity())
        throw GigaAMCoreMLError::invalid("Core ML window exceeded");
    // The encoder takes the window's real frames only (the padding of a fixed-size input is
    // masked anyway); a window shorter than one frame is padded with silence to one.
    gigaam::MelFeatures mel;
    if (n >= 320) {
        mel = m_frontend->features(window);
    } else {
        // An empty window takes this path too and is decoded as 320 samples of silence.
        std::vector<float> padded(320, 0.0f);
        std::copy(window.begin(), window.end(), padded.begin());
        mel = m_frontend->features(padded);
    }
    const double frontendEnd = uptime();

    const gigaam::GigaAMEncoderOutput encoded = m_network->encode(mel.values.data(), mel.frameCount);
    // The encoder run cannot be interrupted, so a stop that arrived during it is noticed here,
    // before the search begins.
    cancellation.check();
    const double encoderEnd = uptime();

    CheckedSteps steps(m_network->stepNetwork(), cancellation);
    const gigaam::RNNTGreedyDecoder search({m_network->blankId(), maxSymbolsPerFrame});
    const gigaam::RNNTGreedyTimedDecodeResult decoded = search.decodeTimed(steps, encoded.encoded, encoded.length);
    // The search counts frames from the start of the window; adding the offset gives times in the
    // whole signal. Blanks carry no text and are left out.
    for (const gigaam::RNNTGreedyStepTrace &step : decoded.result.steps)
        if (!step.isBlank)
            m_tokenEvents.emplace_back(step.token, static_cast<double>(step.timeIndex) * secondsPerFrame + m_chunkOffset);
    const double searchEnd = uptime();

    Result result;
    result.text = QString::fromStdString(m_tokenizer->decode(decoded.result.tokens));
    result.statistics = {{"frontendSeconds", frontendEnd - start},
                         {"encoderSeconds", encoderEnd - frontendEnd},
                         {"rnntSeconds", searchEnd - encoderEnd},
                         {"jointSteps", steps.jointSteps},
                         {"predictorCalls", steps.predictorCalls}};
    return result;
}

// Rebuilds words from the stored tokens: a piece that begins with the marker opens a word, and
// other pieces extend the last one. Ids the tokenizer has no piece for are skipped.
std::vector<GigaAMTimedWord> GigaAMCoreML::timedWords(double duration) const
{
    static const QString marker = QStringLiteral("\u2581");
    std::vector<GigaAMTimedWord> words;
    for (const auto &[id, time] : m_tokenEvents) {
        const std::optional<std::string> piece = m_tokenizer->piece(id);
        if (!piece)
            continue;
        const QString text = QString::fromStdString(*piece);
        // The inner max keeps the upper bound from falling below 0, which std::clamp does not
        // allow. With a duration of 2.5, a token at 2.48 ends at 2.5 rather than 2.52.
        const double startTime = std::clamp(time, 0.0, std::max(duration, 0.0));
        const double end = std::min(startTime + secondsPerFrame, duration);
        // The very first piece opens a word even without a marker, as there is no earlier word to
        // extend.
        if (text.startsWith(marker) || words.empty()) {
            QString word = text;
            word.replace(marker, QStringLiteral(" "));
            // Trims the space that replaced the marker. A piece that is the marker alone gives an
            // empty word, which the following pieces fill.
            qsizetype b = 0, e = word.size();
            while (b < e && (word[b] == u' ' || word[b] == u'\t'))
                ++b;
            while (e > b && (word[e - 1] == u' ' || word[e - 1] == u'\t'))
                --e;
            words.push_back({word.mid(b, e - b), startTime, end});
        } else {
            words.back().text += text;
            // Only the end moves; the start stays that of the word's first piece.
            words.back().end = end;
        }
    }
    return words;
}

} // namespace vesko::localrecognition
