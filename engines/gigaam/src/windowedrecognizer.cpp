/*
 * Transcribes audio by cutting it into windows and running each through the front end, the encoder
 * and a greedy transducer search, whose tokens become text and timed words. A batch of clips can
 * be spread over lanes, each with its own step network and compute pool, while the encoder, front
 * end and tokenizer are shared. One mutex admits a single transcribe() or transcribeEach() at a
 * time, which protects the step networks and the lanes kept between calls. A caller's check stops
 * the work by throwing, and the exception unwinds through the window loop.
 */
#include "gigaam/windowedrecognizer.h"

#include <speech/audio.h>
#include "gigaam/bundle.h"
#include <speech/texts.h>
#include <speech/windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace gigaam {

using speech::joinTexts;
using speech::windowCuts;
using speech::windowSampleRate;

int64_t WindowedRecognizer::blankId() const { return m_network->blankId(); }

// ---- The network of a model folder --------------------------------------------------------

namespace {

// Seconds on the monotonic clock. Its zero point is arbitrary, so only differences between two
// readings mean anything.
double uptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps a reference to the model, which therefore has to outlive this object.
class ModelWindowNetwork final : public WindowNetwork {
public:
    explicit ModelWindowNetwork(const GigaAMProModel &model)
        : m_model(model)
        , m_steps(headStepNetwork(model.head()))
    {
    }
    GigaAMEncoderOutput encode(const float *features, int64_t frames) override
    {
        return m_model.encoder().encode(features, 64, frames, frames);
    }
    RNNTStepNetwork &stepNetwork() override { return *m_steps; }
    int64_t blankId() const override { return m_model.hyperParams().blankId; }
    // Gives a lane a step network apart from m_steps, because a search under way keeps its own
    // state in the network it runs on.
    std::unique_ptr<RNNTStepNetwork> newStepNetwork() override { return headStepNetwork(m_model.head()); }

private:
    const GigaAMProModel &m_model;
    std::unique_ptr<RNNTStepNetwork> m_steps;
};

/// The search's step network with the call's checks (at the first call of every 32nd frame,
/// from frame 0) and the counts of the statistics.
class CheckedSteps final : public RNNTStepNetwork {
public:
    CheckedSteps(RNNTStepNetwork &network, const WindowedRecognizer::Check &check)
        : m_network(network)
        , m_check(check)
    {
    }
    void beginDecode(const Tensor &channels) override { m_network.beginDecode(channels); }
    void predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                 GigaAMRNNTDecoderOutput &out) override
    {
        checkFrame();
        m_network.predict(token, state, out);
        ++predictorCalls;
    }
    void joint(int64_t frameIndex, const GigaAMRNNTDecoderOutput &decoderOutput, std::vector<float> &logProbs) override
    {
        // The frame is set before the check so that the check is judged by the frame about to be
        // joined, not the previous one.
        m_frame = frameIndex;
        checkFrame();
        m_network.joint(frameIndex, decoderOutput, logProbs);
        ++jointSteps;
    }

    int64_t predictorCalls = 0, jointSteps = 0;

private:
    // A prediction counts for the frame of the last joint.
    void checkFrame()
    {
        // Several symbols may be emitted on one frame, and the calls after the first on that frame
        // return here. With an interval of 32, the first call at frame 0 runs the check, further
        // calls at frame 0 do not, and the next check comes at frame 32.
        if (m_frame == m_checked)
            return;
        m_checked = m_frame;
        if (m_check && m_frame % WindowedRecognizer::checkInterval == 0)
            m_check();
    }

    RNNTStepNetwork &m_network;
    // Held by reference: the check must stay alive as long as this wrapper, which decodeWindow()
    // creates for a single window.
    const WindowedRecognizer::Check &m_check;
    // The start value -1 matches no frame, so the very first prediction, made before any joint,
    // already runs the check.
    int64_t m_frame = 0, m_checked = -1;
};

const std::string wordMark = "\xE2\x96\x81"; // "▁"

/// Thrown by a lane's check once another lane has failed.
struct LaneStopped {};

} // namespace

// Lane 0 runs on the caller, lane i > 0 on a thread of its own; each on a pool of its share of the
// threads and with a step network of its own. They live as long as the recognizer, so that their
// threads' buffers are not handed back and touched anew for every batch.
struct WindowedRecognizer::Lanes {
    int count = 0, threadsEach = 0;
    std::vector<std::unique_ptr<RNNTStepNetwork>> steps;
    std::vector<std::unique_ptr<ComputePool>> pools;
    std::unique_ptr<std::atomic<bool>[]> ended; // per lane, in the run under way
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    // Points at the caller's function for the run under way; run() clears it once no lane can
    // still be using it.
    const std::function<void(int)> *job = nullptr;
    // Goes up by one per run. A lane compares it with the last value it saw, so it takes each run
    // once and a spurious wake-up starts nothing.
    uint64_t generation = 0;
    // Counts the lanes on threads that have not finished the current run; lane 0 is not included.
    int running = 0;
    bool stopping = false;

    Lanes(std::vector<std::unique_ptr<RNNTStepNetwork>> laneSteps, int threadsPerLane)
        : count(static_cast<int>(laneSteps.size()))
        , threadsEach(threadsPerLane)
        , steps(std::move(laneSteps))
        , ended(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(count)))
    {
        // All pools exist before the first thread starts, since a lane indexes this vector and
        // must not see it grow.
        for (int i = 0; i < count; ++i)
            pools.push_back(std::make_unique<ComputePool>(threadsEach));
        for (int i = 1; i < count; ++i)
            threads.emplace_back([this, i] { loop(i); });
    }
    ~Lanes()
    {
        {
            // The flag changes under the mutex; otherwise a lane that had just tested its
            // condition could go to sleep after the notification and the join would hang.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }

    void loop(int lane)
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)> *body = nullptr;
            {
                std::unique_lock lock(mutex);
                // A run announced before this thread first gets here is not lost: generation is
                // then already 1 while seen is 0, so the wait returns at once.
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                body = job;
            }
            {
                // The lane's pool is put to use for this block alone and released before the lane
                // reports itself finished.
                const ComputePool::Use use(*pools[static_cast<size_t>(lane)]);
                (*body)(lane);
                lend(lane);
            }
            std::lock_guard lock(mutex);
            // Counted down only after lend() has returned, so run() cannot return while this lane
            // is still helping another one.
            if (--running == 0)
                done.notify_all();
        }
    }

    // A lane out of clips lends its threads to the lanes still on their last ones, which would
    // otherwise end the batch on a lane's share of the cores. Which threads run a product's
    // tiles does not change its sums, so the words stay the same.
    void lend(int lane)
    {
        // Set first, so that lanes already helping this one see the stop condition and later ones
        // pass it over.
        ended[lane].store(true, std::memory_order_release);
        ComputePool &own = *pools[static_cast<size_t>(lane)];
        own.wakeHelpers();
        for (int other = 0; other < count; ++other) {
            if (other == lane || ended[other].load(std::memory_order_acquire))
                continue;
            ComputePool &to = *pools[static_cast<size_t>(other)];
            // Turns true once the helped lane has ended, after which the loop moves on to the next
            // lane that is still busy.
            const auto stopped = [this, other] { return ended[other].load(std::memory_order_acquire); };
            own.parallelFor(threadsEach, [&](int64_t i, int) {
                // The numbers given to helpers differ between lanes: with 4 threads each, lane 0
                // uses 4 to 7 and lane 1 uses 8 to 11.
                to.help(stopped, threadsEach * (lane + 1) + static_cast<int>(i));
            });
        }
    }

    /// Runs body(lane) on every lane; body throws nothing.
    void run(const std::function<void(int)> &body)
    {
        {
            // The flags, the job and the counter change together under the mutex. Relaxed stores
            // are enough because each thread takes the same mutex before it reads them.
            std::lock_guard lock(mutex);
            for (int i = 0; i < count; ++i)
                ended[i].store(false, std::memory_order_relaxed);
            job = &body;
            running = count - 1;
            ++generation;
        }
        wake.notify_all();
        {
            const ComputePool::Use use(*pools[0]);
            body(0);
            lend(0);
        }
        std::unique_lock lock(mutex);
        // Waits for every threaded lane, because body and what it captures belong to the caller
        // and may vanish after the return.
        done.wait(lock, [&] { return running == 0; });
        job = nullptr;
    }
};

// ---- The recognizer -------------------------------------------------------------------

WindowedRecognizer::WindowedRecognizer(const std::filesystem::path &modelFolder, const GigaAMHyperParams &hp)
    : m_model(std::make_unique<GigaAMProModel>(ModelBundle(modelFolder), hp))
    , m_network(std::make_unique<ModelWindowNetwork>(*m_model))
    , m_frontend(&m_model->melProcessor())
    , m_tokenizer(&m_model->tokenizer())
{
}

// Runs on a network supplied by the caller, with a front end and tokenizer of its own built from
// the resource folder. m_frontend and m_tokenizer point at those here and at the model's in the
// other constructor, so the remaining code need not tell the two cases apart.
WindowedRecognizer::WindowedRecognizer(std::unique_ptr<WindowNetwork> network, const std::filesystem::path &resourceFolder)
    : m_network(std::move(network))
    , m_ownFrontend(std::make_unique<MelSpectrogramProcessor>(MelSpectrogramConfig{}, resourceFolder))
    , m_ownTokenizer(std::make_unique<SentencePieceTokenizer>(resourceFolder / "tokenizer.model"))
    , m_frontend(m_ownFrontend.get())
    , m_tokenizer(m_ownTokenizer.get())
{
}

WindowedRecognizer::~WindowedRecognizer() = default;

// The file is loaded before the call lock is taken, so a slow load does not hold up another call.
WindowedRecognizer::Transcript WindowedRecognizer::transcribeFile(const std::filesystem::path &file, const Check &check) const
{
    const speech::AudioBuffer audio = speech::AudioLoader::load(file, static_cast<int>(windowSampleRate));
    if (check)
        check();
    return transcribe(audio.samples, check);
}

WindowedRecognizer::Transcript WindowedRecognizer::transcribe(const std::vector<float> &samples, const Check &check) const
{
    // The lock covers the whole transcription because every such call uses the same step network.
    const std::lock_guard calls(m_calls);
    return transcribeWith(samples, check, m_network->stepNetwork());
}

// Examples: 3 and 5 threads give one lane, 7 give two, 12 give three, and 16 or more stay at four.
int WindowedRecognizer::lanesFor(int threads)
{
    // Four threads a lane: one window runs at 72 % of linear there against 60 % at six. Lanes of
    // two (79 %) would gain a little more, but each lane holds a window's buffers: four lanes
    // raised the peak memory of a 10-minute conversation by 90 MB, two by 3 MB. Six or seven
    // threads make two lanes of three: one lane of six took that conversation a quarter longer.
    return std::clamp(threads >= 6 ? std::max(2, threads / 4) : threads / 4, 1, 4);
}

int WindowedRecognizer::lanesForComputeThreads()
{
    return lanesFor(tensor::ComputePool::shared().threadCount());
}

// Transcribes the clips and returns the results in the order of the input, whichever lane took
// each clip. The first failure, a throwing check included, ends the whole batch and is rethrown
// here, so no partial results come back.
std::vector<WindowedRecognizer::Transcript> WindowedRecognizer::transcribeEach(const std::vector<std::vector<float>> &clips,
                                                                               int lanes, const ClipCheck &checkOf) const
{
    const std::lock_guard calls(m_calls);
    std::vector<Transcript> out(clips.size());
    const int threads = ComputePool::shared().threadCount();
    // A lane gets at least one thread, and a batch of one clip or none needs no lanes. The
    // division below rounds down: 10 threads on 4 lanes make 2 each.
    lanes = clips.size() > 1 ? std::clamp(lanes, 1, threads) : 1;
    if (lanes > 1 && (!m_lanes || m_lanes->count != lanes || m_lanes->threadsEach != threads / lanes)) {
        // The old lanes are joined and freed before new ones are built, so two sets never hold
        // memory at once.
        m_lanes.reset();
        std::vector<std::unique_ptr<RNNTStepNetwork>> steps;
        while (steps.size() < static_cast<size_t>(lanes)) {
            // A network that cannot give another step network returns null; m_lanes then stays
            // empty and the clips run one after another below.
            std::unique_ptr<RNNTStepNetwork> own = m_network->newStepNetwork();
            if (!own)
                break;
            steps.push_back(std::move(own));
        }
        if (steps.size() == static_cast<size_t>(lanes))
            m_lanes = std::make_unique<Lanes>(std::move(steps), threads / lanes);
    }
    if (lanes <= 1 || !m_lanes) {
        for (size_t i = 0; i < clips.size(); ++i)
            out[i] = transcribeWith(clips[i], checkOf ? checkOf(i) : Check{}, m_network->stepNetwork());
        return out;
    }

    // Longest first: the lanes then end close together, whatever the lengths.
    std::vector<size_t> order(clips.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The sort moves indices, not clips, and keeps clips of equal length in their input order.
    std::stable_sort(order.begin(), order.end(), [&clips](size_t a, size_t b) { return clips[a].size() > clips[b].size(); });
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const std::function<void(int)> lane = [&](int index) {
        RNNTStepNetwork &steps = *m_lanes->steps[static_cast<size_t>(index)];
        while (!failed.load(std::memory_order_acquire)) {
            // The atomic increment hands each position to exactly one lane; a lane that draws a
            // number past the end is done.
            const size_t taken = next.fetch_add(1);
            if (taken >= order.size())
                return;
            const size_t clip = order[taken];
            try {
                const Check own = checkOf ? checkOf(clip) : Check{};
                // Wraps the clip's own check so that a failure elsewhere also stops this lane in
                // the middle of a clip, at its next check, instead of after it.
                const Check check = [&failed, &own] {
                    if (failed.load(std::memory_order_acquire))
                        throw LaneStopped();
                    if (own)
                        own();
                };
                out[clip] = transcribeWith(clips[clip], check, steps);
            } catch (const LaneStopped &) {
                // Thrown only once another lane has failed and stored its exception, so there is
                // nothing to record.
                return;
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                // Keeps the first exception and drops later ones. It is stored before the flag is
                // raised, so a raised flag means that the exception is there.
                if (!failure)
                    failure = std::current_exception();
                failed.store(true, std::memory_order_release);
                return;
            }
        }
    };
    m_lanes->run(lane);
    // Readable without failureMutex, as run() returns only after all lanes have finished.
    if (failure)
        std::rethrow_exception(failure);
    return out;
}

// Shared by the single call and the lanes; whatever changes during the work is in the arguments,
// so lanes can run it side by side with different steps and outputs.
WindowedRecognizer::Transcript WindowedRecognizer::transcribeWith(const std::vector<float> &samples, const Check &check,
                                                                  RNNTStepNetwork &steps) const
{
    if (check)
        check();
    Transcript out;
    std::vector<std::string> texts;
    int64_t start = 0;
    // Each cut is the end of one window and the start of the next, so windows neither overlap nor
    // leave gaps between them.
    for (const int64_t cut : windowCuts(samples)) {
        if (check)
            check();
        // decodeWindow() appends to the tokens of the whole transcript; this mark picks out the
        // ones the current window added.
        const size_t before = out.tokens.size();
        decodeWindow(std::vector<float>(samples.begin() + start, samples.begin() + cut),
                     static_cast<double>(start) / static_cast<double>(windowSampleRate), check, steps, out);
        std::vector<int64_t> ids;
        for (size_t i = before; i < out.tokens.size(); ++i)
            ids.push_back(out.tokens[i].first);
        texts.push_back(m_tokenizer->decode(ids));
        start = cut;
    }
    if (check)
        check();
    out.text = joinTexts(texts);
    // Words are built from the tokens of all windows at once, so a word whose pieces fall on both
    // sides of a cut can still be joined.
    out.words = timedWords(out.tokens, static_cast<double>(samples.size()) / static_cast<double>(windowSampleRate));
    return out;
}

void WindowedRecognizer::decodeWindow(const std::vector<float> &window, double offset, const Check &check,
                                      RNNTStepNetwork &network, Transcript &out) const
{
    const double start = uptime();
    // The encoder takes the window's real frames only; a window shorter than one frame is
    // padded with silence to one.
    const int64_t frame = m_frontend->config().winLength;
    MelFeatures mel;
    if (static_cast<int64_t>(window.size()) >= frame) {
        mel = m_frontend->features(window);
    } else {
        std::vector<float> padded(static_cast<size_t>(frame), 0.0f);
        std::copy(window.begin(), window.end(), padded.begin());
        mel = m_frontend->features(padded);
    }
    const double frontendEnd = uptime();

    const GigaAMEncoderOutput encoded = m_network->encode(mel.values.data(), mel.frameCount);
    // The encoder runs without checks, so a stop requested meanwhile takes effect here, before the
    // search begins.
    if (check)
        check();
    const double encoderEnd = uptime();

    CheckedSteps steps(network, check);
    const RNNTGreedyDecoder search({m_network->blankId(), maxSymbolsPerFrame});
    const RNNTGreedyTimedDecodeResult decoded = search.decodeTimed(steps, encoded.encoded, encoded.length);
    // Blanks carry no text and are left out. Frame indices count from the window's start, hence
    // the added offset, which makes the times relative to the whole audio.
    for (const RNNTGreedyStepTrace &step : decoded.result.steps)
        if (!step.isBlank)
            out.tokens.emplace_back(step.token, static_cast<double>(step.timeIndex) * secondsPerFrame + offset);
    const double searchEnd = uptime();

    // Added up, not assigned, because one transcript gathers the figures of all its windows.
    out.statistics.frontendSeconds += frontendEnd - start;
    out.statistics.encoderSeconds += encoderEnd - frontendEnd;
    out.statistics.searchSeconds += searchEnd - encoderEnd;
    out.statistics.jointSteps += steps.jointSteps;
    out.statistics.predictorCalls += steps.predictorCalls;
}

// Groups tokens into words: a piece that begins with the word mark opens a word, and other pieces
// extend the last one. Each token spans one encoder frame, so a word runs from its first token to
// one frame after its last, limited to the audio's duration.
std::vector<TimedWord> WindowedRecognizer::timedWords(const std::vector<std::pair<int64_t, double>> &tokens,
                                                      double duration) const
{
    std::vector<TimedWord> words;
    const double limit = std::max(duration, 0.0);
    for (const auto &[id, time] : tokens) {
        const std::optional<std::string> piece = m_tokenizer->piece(id);
        // Special tokens and ids outside the vocabulary have no piece and neither open nor extend
        // a word.
        if (!piece)
            continue;
        const double start = std::clamp(time, 0.0, limit);
        const double end = std::min(start + secondsPerFrame, duration);
        // The first piece opens a word even without the mark, as there is nothing yet to append it
        // to.
        if (piece->compare(0, wordMark.size(), wordMark) == 0 || words.empty()) {
            std::string text;
            for (size_t i = 0; i < piece->size();) {
                if (piece->compare(i, wordMark.size(), wordMark) == 0) {
                    text += ' ';
                    i += wordMark.size();
                } else {
                    text += (*piece)[i++];
                }
            }
            const size_t b = text.find_first_not_of(" \t");
            const size_t e = text.find_last_not_of(" \t");
            // A piece that is the mark alone opens a word with empty text, which the following
            // pieces fill: "▁" and then "hel" and "lo" give "hello".
            words.push_back({b == std::string::npos ? std::string() : text.substr(b, e - b + 1), start, end});
        } else {
            words.back().text += *piece;
            words.back().end = end;
        }
    }
    return words;
}

} // namespace gigaam
