/*
 * Turns samples into text and timed tokens by cutting them into windows, encoding each one and
 * running a greedy RNN-T search over the encoder frames. Loading takes the dimensions from the
 * models, and the search sizes its arrays by them. transcribe() clears the token events and the
 * time offset, decodeWindow() appends events at the current offset, and timedWords() later builds
 * words from what was collected. Cancellation and the deadline are polled between steps and
 * surface as exceptions.
 */
#include "gigaamcoreml.h"

#include "dictationchunks.h"
#include "recognizersegments.h"

#include <algorithm>
#include <cstring>

namespace vesko::localrecognition {

namespace {

double seconds(Duration d) { return toSeconds(d); }

/// Element i along the last axis of an array whose leading axes are 1.
double lastAxisValue(const MLMultiArray &a, int64_t i)
{
    // The stride is applied because neighbours on the last axis need not be adjacent in memory; an
    // array without strides counts as dense.
    return a.number(i * (a.strides().empty() ? 1 : a.strides().back()));
}

// Copies the first count values as floats, in one block when they are dense float32 and one by one
// with conversion otherwise. A longer source is accepted, a shorter one throws before anything is
// written.
void copyLastAxis(const MLMultiArray &from, float *to, int64_t count)
{
    if (from.count() < count)
        throw MLModelError("model output has " + std::to_string(from.count()) + " values, expected " +
                           std::to_string(count));
    if (from.dataType() == MLDataType::float32 && (from.strides().empty() || from.strides().back() == 1)) {
        std::memcpy(to, from.float32(), static_cast<size_t>(count) * sizeof(float));
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        to[i] = static_cast<float>(lastAxisValue(from, i));
}

// The reference points into outputs, so the provider must outlive it. Callers therefore keep the
// prediction in a named local first.
const MLMultiArray &requireOutput(const MLFeatureProvider &outputs, const char *name)
{
    auto it = outputs.find(name);
    if (it == outputs.end())
        throw MLModelError(std::string("model output \"") + name + "\" is missing");
    return it->second;
}

int64_t lastDimension(const MLModel &model, const char *name, bool input)
{
    auto d = input ? model.input(name) : model.output(name);
    if (!d || d->shape.empty())
        throw MLModelError(std::string("model has no ") + (input ? "input" : "output") + " \"" + name + "\"");
    return d->shape.back();
}

} // namespace

// ---- InferenceCancellation --------------------------------------------------------------

InferenceCancellation::InferenceCancellation(const Clock &clock, double budgetSeconds)
    : m_clock(clock)
{
    // With an infinite budget m_deadline stays infinite and check() never times out. At uptime 100
    // s a budget of 2.5 s gives 102.5; a budget of 0 makes the very first check() throw, since
    // reaching the deadline counts.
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
        // The lock covers just the flag, which cancel() may set from another thread. m_deadline is
        // fixed in the constructor and needs none. Cancellation is tested first, so it wins when
        // both conditions hold.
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
                           bool cpuOnly, const Options &options)
    : m_clock(options.clock ? options.clock : &Clock::system())
{
    // The source dies with this constructor, so the loaded models must not depend on it
    // afterwards.
    GigaAMTensorModelSource source(modelFolder, options.hyperParams, options.featureFrames);
    load(source, resourceFolder, cpuOnly);
}

GigaAMCoreML::GigaAMCoreML(GigaAMCoreMLModelSource &models, const std::filesystem::path &resourceFolder, bool cpuOnly,
                           const Clock *clock)
    : m_clock(clock ? clock : &Clock::system())
{
    load(models, resourceFolder, cpuOnly);
}

GigaAMCoreML::~GigaAMCoreML() = default;

double GigaAMCoreML::uptime() const { return seconds(m_clock->uptimeNow()); }

void GigaAMCoreML::load(GigaAMCoreMLModelSource &models, const std::filesystem::path &resourceFolder, bool cpuOnly)
{
    double t = uptime();
    // Stores the time since the previous lap and restarts from now, so the entries do not overlap.
    auto lap = [&](const char *key) {
        const double now = uptime();
        m_loadingTimings[key] = now - t;
        t = now;
    };
    m_encoder = models.loadEncoder(cpuOnly ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine);
    // Asked after loadEncoder() because GigaAMTensorModelSource knows its weights file only once a
    // load has opened the bundle; before that it answers with the folder.
    m_encoderURL = models.encoderLocation();
    lap("encoderSeconds");
    // The decoder and joint steps run on the CPU whatever cpuOnly says; the flag affects the
    // encoder alone.
    m_decoder = models.loadDecoderStep(MLComputeUnits::cpuOnly);
    lap("decoderSeconds");
    m_joint = models.loadJointStep(MLComputeUnits::cpuOnly);
    lap("jointSeconds");

    const auto features = m_encoder->input("features");
    if (!features || features->shape.size() < 3 || features->shape[2] < 1)
        throw GigaAMCoreMLError::invalid("Core ML encoder has no features input of rank 3");
    m_featureFrames = features->shape[2];
    // These replace the defaults of the header, so a network of another size works too. Blank is
    // taken to be the last class: 1025 classes give id 1024.
    m_encoderWidth = lastDimension(*m_joint, "enc_t", true);
    m_predictionWidth = lastDimension(*m_decoder, "h_in", true);
    m_classes = lastDimension(*m_joint, "logits", false);
    m_blank = m_classes - 1;
    m_frontend = std::make_unique<AcceleratedGigaFrontend>(resourceFolder);
    m_tokenizer = std::make_unique<gigaam::SentencePieceTokenizer>(resourceFolder / "tokenizer.model");
    lap("frontendTokenizerSeconds");
}

// ---- Transcription ----------------------------------------------------------------------

GigaAMCoreML::Result GigaAMCoreML::transcribe(const std::vector<float> &samples, double windowSeconds,
                                              const InferenceCancellation &cancellation)
{
    // Events and offset belong to one call. If a later window throws, the events of the windows
    // already decoded remain.
    m_tokenEvents.clear();
    m_chunkOffset = 0;
    Result result;
    QStringList texts;
    for (const std::vector<float> &window : DictationChunks::windows(samples, windowSeconds)) {
        cancellation.check();
        Result part = decodeWindow(window, cancellation);
        texts << part.text;
        // Advanced only after decoding, so a window's events use the summed length of the windows
        // before it. A window of 320000 samples moves the next one by 20 s.
        m_chunkOffset += static_cast<double>(window.size()) / 16000.0;
        for (const auto &[key, value] : part.statistics)
            result.statistics[key] += value;
    }
    result.text = RecognizerSegments::join(texts);
    return result;
}

// Runs the encoder alone and leaves the token events and the offset untouched.
MLFeatureProvider GigaAMCoreML::encodeWindow(const std::vector<float> &window)
{
    return m_encoder->prediction(encoderInputs(window));
}

MLFeatureProvider GigaAMCoreML::encoderInputs(const std::vector<float> &window) const
{
    const int64_t capacity = windowCapacity();
    const int64_t n = static_cast<int64_t>(window.size());
    if (n > capacity)
        throw GigaAMCoreMLError::invalid("Core ML window exceeded");

    // Zero padding up to the capacity makes the front end yield exactly m_featureFrames frames:
    // for 2001 frames the capacity is 320320, and (320320 - 320) / 160 + 1 = 2001. It also keeps a
    // short window from failing as audioTooShort.
    std::vector<float> buffer(static_cast<size_t>(capacity), 0.0f);
    std::copy(window.begin(), window.end(), buffer.begin());
    AcceleratedGigaFrontend::Features mel = m_frontend->features(buffer);
    MLMultiArray features({1, 64, m_featureFrames}, MLDataType::float32);
    std::copy_n(mel.values.begin(), std::min<size_t>(mel.values.size(), static_cast<size_t>(features.count())),
                features.float32());
    MLMultiArray length({1}, MLDataType::int32);
    // Counts the frames of real audio: 16000 samples give 99. From 161 to 319 samples the division
    // truncates to 0 and gives 1; at 160 or fewer the formula would reach 0 or -1, hence the
    // separate case, so even an empty window has length 1.
    length.int32()[0] = n <= 160 ? 1 : static_cast<int32_t>((n - 320) / 160 + 1);
    return {{"features", features}, {"length", length}};
}

// Decodes one window. It does not clear m_tokenEvents, so direct calls in a row accumulate events,
// all at the current offset.
GigaAMCoreML::Result GigaAMCoreML::decodeWindow(const std::vector<float> &window, const InferenceCancellation &cancellation)
{
    const double start = uptime();
    const MLFeatureProvider inputs = encoderInputs(window);
    const double frontendEnd = uptime();

    const MLFeatureProvider encoded = m_encoder->prediction(inputs);
    const MLMultiArray &enc = requireOutput(encoded, "encoded");
    const MLMultiArray &encLength = requireOutput(encoded, "encoded_len");
    if (enc.shape().size() < 3 || enc.shape()[1] < m_encoderWidth)
        throw MLModelError("encoder output \"encoded\" has the wrong shape");
    const int64_t T = enc.shape()[2];
    // The reported length is limited to the frames present, so the search cannot read past the
    // array. With 0 frames the loop is skipped and no token is decoded.
    const int64_t frames = std::max<int64_t>(0, std::min<int64_t>(T, static_cast<int64_t>(encLength.number(0))));
    // The encoder call gets no cancellation object, so a stop requested while it runs takes effect
    // here.
    cancellation.check();
    const double encoderEnd = uptime();

    // h and c are the state before the current token is consumed, pendingH and pendingC the state
    // after it. Keeping both lets a blank leave h and c as they were.
    MLMultiArray h({1, 1, m_predictionWidth}, MLDataType::float32), c({1, 1, m_predictionWidth}, MLDataType::float32);
    MLMultiArray pendingH({1, 1, m_predictionWidth}, MLDataType::float32),
        pendingC({1, 1, m_predictionWidth}, MLDataType::float32);
    MLMultiArray token({1, 1}, MLDataType::int32);
    MLMultiArray encT({1, m_encoderWidth}, MLDataType::float32);
    MLMultiArray prediction({1, m_predictionWidth}, MLDataType::float32);
    bool hasPrediction = false;
    // Blank stands for "no previous token" at the start; DecoderStepModel turns it into an empty
    // input.
    int64_t current = m_blank;
    double jointSteps = 0, predictorCalls = 0;
    std::vector<int64_t> tokens;

    // Feeds current with h and c and writes the result to prediction and the pending state. h and
    // c themselves change only when a token is emitted.
    auto predict = [&] {
        token.int32()[0] = static_cast<int32_t>(current);
        const MLFeatureProvider out = m_decoder->prediction({{"token", token}, {"h_in", h}, {"c_in", c}});
        copyLastAxis(requireOutput(out, "dec_out"), prediction.float32(), m_predictionWidth);
        copyLastAxis(requireOutput(out, "h_out"), pendingH.float32(), m_predictionWidth);
        copyLastAxis(requireOutput(out, "c_out"), pendingC.float32(), m_predictionWidth);
        hasPrediction = true;
        ++predictorCalls;
    };

    // Strides locate value i of frame k. In a dense [1, 768, 500] array s1 is 500 and s2 is 1, so
    // i = 2, k = 7 is element 1007.
    const int64_t s1 = enc.strides()[1], s2 = enc.strides()[2];
    const bool fastEncoded = enc.dataType() == MLDataType::float32;
    float *encValues = encT.float32();
    for (int64_t k = 0; k < frames; ++k) {
        if (k % checkInterval == 0)
            cancellation.check();
        if (fastEncoded) {
            const float *e = enc.float32();
            for (int64_t i = 0; i < m_encoderWidth; ++i)
                encValues[i] = e[i * s1 + k * s2];
        } else {
            for (int64_t i = 0; i < m_encoderWidth; ++i)
                encValues[i] = static_cast<float>(enc.number(i * s1 + k * s2));
        }
        // Needed on the first frame and after a frame that hit the symbol limit. After a blank the
        // old prediction still holds, because blank does not advance the predictor.
        if (!hasPrediction)
            predict();
        int emitted = 0;
        while (true) {
            const MLFeatureProvider out = m_joint->prediction({{"enc_t", encT}, {"dec_t", prediction}});
            const MLMultiArray &logits = requireOutput(out, "logits");
            if (logits.count() < m_classes)
                throw MLModelError("joint output \"logits\" has too few values");
            int64_t best = 0;
            // The strict comparison below keeps the lowest id when values tie.
            double bestValue = lastAxisValue(logits, 0);
            for (int64_t i = 1; i < m_classes; ++i) {
                const double v = lastAxisValue(logits, i);
                if (v > bestValue) {
                    bestValue = v;
                    best = i;
                }
            }
            ++jointSteps;
            if (best == m_blank)
                break;
            tokens.push_back(best);
            // Frame 25 of a window starting at 20 s is stamped 25 * 0.04 + 20 = 21 s. Tokens
            // emitted on the same frame share one time.
            m_tokenEvents.emplace_back(best, static_cast<double>(k) * secondsPerFrame + m_chunkOffset);
            current = best;
            // Emitting a token commits the state that produced it. This must precede predict(),
            // which reads h and c and overwrites the pending arrays.
            std::swap(h, pendingH);
            std::swap(c, pendingC);
            // Ends a frame that never yields blank. The tenth token is kept and its state
            // committed, but its prediction waits for the next frame, so none is computed if this
            // was the last.
            if (++emitted == maxSymbolsPerFrame) {
                hasPrediction = false;
                break;
            }
            predict();
        }
    }
    const double searchEnd = uptime();

    Result result;
    result.text = QString::fromStdString(m_tokenizer->decode(tokens));
    result.statistics = {{"frontendSeconds", frontendEnd - start},
                         {"encoderSeconds", encoderEnd - frontendEnd},
                         {"rnntSeconds", searchEnd - encoderEnd},
                         {"jointSteps", jointSteps},
                         {"predictorCalls", predictorCalls}};
    return result;
}

std::vector<GigaAMTimedWord> GigaAMCoreML::timedWords(double duration) const
{
    static const QString marker = QStringLiteral("\u2581");
    std::vector<GigaAMTimedWord> words;
    for (const auto &[id, time] : m_tokenEvents) {
        // Ids without a piece in the vocabulary are skipped.
        const std::optional<std::string> piece = m_tokenizer->piece(id);
        if (!piece)
            continue;
        const QString text = QString::fromStdString(*piece);
        // The inner max keeps the bounds of clamp ordered when duration is negative. A token at
        // 1.98 s of a 2 s recording ends at 2.0 instead of 2.02.
        const double startTime = std::clamp(time, 0.0, std::max(duration, 0.0));
        const double end = std::min(startTime + secondsPerFrame, duration);
        // The marker opens a new word, and so does the first piece even without one, since there
        // is no word to extend yet. A piece that is just the marker gives an empty text that the
        // following pieces fill.
        if (text.startsWith(marker) || words.empty()) {
            QString word = text;
            word.replace(marker, QStringLiteral(" "));
            qsizetype b = 0, e = word.size();
            while (b < e && (word[b] == u' ' || word[b] == u'\t'))
                ++b;
            while (e > b && (word[e - 1] == u' ' || word[e - 1] == u'\t'))
                --e;
            words.push_back({word.mid(b, e - b), startTime, end});
        } else {
            words.back().text += text;
            // The word keeps the start of its first piece and takes the end of its latest.
            words.back().end = end;
        }
    }
    return words;
}

} // namespace vesko::localrecognition
