// The recognizer's search, windows, checks and timed words over a scripted network, and the
// recognizer over the small random GigaAM network against the network's own decoding.
#include "scriptednetwork.h"
#include "windowtestutil.h"

#include <gigaam/tensorlayer.h>
#include <speech/windows.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace gigaam;
using namespace tensor;
using speech::windowCuts;
using namespace gigaam::test;

namespace {

/// What a check throws to stop a call.
struct Stop {};

class ScriptedRecognizer : public ::testing::Test {
protected:
    TempDir dir;
    Script script;
    std::unique_ptr<WindowedRecognizer> recognizer;

    void SetUp() override { writeFullVocabularyResources(dir.path()); }
    WindowedRecognizer &make()
    {
        recognizer = scriptedRecognizer(script, dir.path());
        return *recognizer;
    }
};

} // namespace

TEST_F(ScriptedRecognizer, BlankKeepsThePredictionAndTheStateMovesOnlyOnEmission)
{
    script.encodedFrames = script.encodedLength = 3;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 0 && emitted == 0 ? 5 : 1024; };
    const auto result = make().transcribe(noise(8000));
    EXPECT_EQ(script.decoderTokens, (std::vector<int32_t>{1024, 5}));
    EXPECT_EQ(script.decoderHIn, (std::vector<float>{0, 1}));
    EXPECT_EQ(result.statistics.jointSteps, 4);
    EXPECT_EQ(result.statistics.predictorCalls, 2);
    EXPECT_GE(result.statistics.frontendSeconds, 0);
    EXPECT_GE(result.statistics.encoderSeconds, 0);
    EXPECT_GE(result.statistics.searchSeconds, 0);
    EXPECT_EQ(result.tokens, (std::vector<std::pair<int64_t, double>>{{5, 0.0}}));
    EXPECT_EQ(result.text, "p5");
}

TEST_F(ScriptedRecognizer, TenSymbolsEndAFrameAndTheNextFrameStartsWithAPrediction)
{
    script.encodedFrames = script.encodedLength = 2;
    script.joint = [](int64_t frame, int64_t, int) { return frame == 0 ? 7 : 1024; };
    const auto result = make().transcribe(noise(8000));
    std::vector<int32_t> tokens{1024};
    tokens.insert(tokens.end(), 10, 7);
    EXPECT_EQ(script.decoderTokens, tokens);
    EXPECT_EQ(script.decoderHIn.back(), 10.0f); // the tenth symbol's state was committed
    EXPECT_EQ(result.statistics.jointSteps, 11);
    EXPECT_EQ(result.statistics.predictorCalls, 11);
    EXPECT_EQ(result.tokens.size(), 10u);
}

TEST_F(ScriptedRecognizer, EqualLogitsGoToTheLowestId)
{
    script.encodedFrames = script.encodedLength = 1;
    script.tieWithBlank = true;
    script.joint = [](int64_t, int64_t, int emitted) { return emitted == 0 ? 9 : 1024; };
    const auto result = make().transcribe(noise(8000));
    ASSERT_FALSE(result.tokens.empty());
    EXPECT_EQ(result.tokens.front().first, 9);
}

TEST_F(ScriptedRecognizer, FramesDecodedAreTheSmallerOfTAndTheReportedLength)
{
    for (auto [T, length, steps] : std::vector<std::tuple<int64_t, int64_t, int>>{{4, 50, 4}, {6, 2, 2}, {5, -3, 0}}) {
        script.encodedFrames = T;
        script.encodedLength = length;
        script.jointSteps = 0;
        make().transcribe(noise(8000));
        EXPECT_EQ(script.jointSteps, steps) << T << " " << length;
    }
}

TEST_F(ScriptedRecognizer, TheEncoderGetsTheWindowsRealFramesAndAtLeastOne)
{
    WindowedRecognizer &r = make();
    for (auto [n, frames] : std::vector<std::pair<int64_t, int64_t>>{
             {1, 1}, {160, 1}, {161, 1}, {319, 1}, {320, 1}, {479, 1}, {480, 2}, {16320, 101}, {320000, 1999}}) {
        script.lengths.clear();
        r.transcribe(noise(n));
        ASSERT_EQ(script.lengths.size(), 1u) << n;
        EXPECT_EQ(script.lengths[0], frames) << n;
    }
    // No samples: no window, no words, no text.
    script.lengths.clear();
    const auto none = r.transcribe({});
    EXPECT_TRUE(script.lengths.empty());
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(none.words.empty());
}

TEST_F(ScriptedRecognizer, WindowsOfTwentySecondsCarryTheirOffsetAndTheirTextsAreJoined)
{
    script.encodedFrames = script.encodedLength = 3;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 2 && emitted == 0 ? 3 : 1024; };
    WindowedRecognizer &r = make();
    const auto one = r.transcribe(noise(320000));
    EXPECT_EQ(script.encoderRuns, 1);
    EXPECT_EQ(one.statistics.jointSteps, 4);

    const std::vector<float> s = noise(16000 * 25);
    const auto cuts = windowCuts(s);
    ASSERT_EQ(cuts.size(), 2u);
    const auto two = r.transcribe(s);
    EXPECT_EQ(script.encoderRuns, 3);
    EXPECT_EQ(two.statistics.jointSteps, 8); // summed over the windows
    ASSERT_EQ(two.tokens.size(), 2u);
    EXPECT_DOUBLE_EQ(two.tokens[0].second, 0.08);
    EXPECT_DOUBLE_EQ(two.tokens[1].second, 0.08 + static_cast<double>(cuts[0]) / 16000.0);
    EXPECT_EQ(two.text, "w3 w3");
    ASSERT_EQ(two.words.size(), 2u);
    EXPECT_DOUBLE_EQ(two.words[1].start, two.tokens[1].second);
}

TEST_F(ScriptedRecognizer, WindowTextsFollowTheJoinRule)
{
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81Привет", "\xE2\x96\x81Как", "\xE2\x96\x81дела.", "\xE2\x96\x81Ну"});
    script.encodedFrames = script.encodedLength = 2;
    int window = 0;
    script.duringEncoder = [&window] { ++window; };
    // First window "Привет", second "Как дела.", third "Ну": lower-cased only after "Привет".
    script.joint = [&window](int64_t frame, int64_t, int emitted) -> int64_t {
        if (emitted)
            return 1024;
        if (window == 1)
            return frame == 0 ? 1 : 1024;
        if (window == 2)
            return frame + 2;
        return frame == 0 ? 4 : 1024;
    };
    EXPECT_EQ(make().transcribe(noise(16000 * 45)).text, "Привет как дела. Ну");
}

TEST_F(ScriptedRecognizer, TimedWordsFromPieces)
{
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81при", "вет", "\xE2\x96\x81", "а", "\xE2\x96\x81\tда\xE2\x96\x81", "<s>"}, 6);
    script.encodedFrames = script.encodedLength = 8;
    // frame: 0 "вет" (first piece, no marker), 1 "▁при", 2 "вет", 3 the special id 6 (no piece),
    // 4 "▁" (empty word), 5 "а", 7 "▁\tда▁".
    const std::map<int64_t, int64_t> ids = {{0, 2}, {1, 1}, {2, 2}, {3, 6}, {4, 3}, {5, 4}, {7, 5}};
    script.joint = [&ids](int64_t frame, int64_t, int emitted) {
        auto it = ids.find(frame);
        return emitted == 0 && it != ids.end() ? it->second : 1024;
    };
    WindowedRecognizer &r = make();
    const auto result = r.transcribe(noise(8000));
    const std::vector<TimedWord> words = r.timedWords(result.tokens, 0.3);
    const std::vector<TimedWord> expected = {
        {"вет", 0.0, 0.04},
        {"привет", 0.04, 0.12},
        {"а", 0.16, 0.24}, // the marker-only piece starts an empty word, "а" joins it
        {"да", 0.28, 0.3}, // less than a frame before the end
    };
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text) << i;
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9) << i;
    }
    // Nothing reaches past the duration; the call's own words end with its 0.5 s.
    for (const auto &w : r.timedWords(result.tokens, 0.1)) {
        EXPECT_LE(w.start, 0.1);
        EXPECT_LE(w.end, 0.1);
    }
    ASSERT_EQ(result.words.size(), expected.size());
    EXPECT_NEAR(result.words.back().end, 0.32, 1e-9);
}

// Where the caller's check runs: at the start, before each window, after each encoder run,
// at every 32nd frame of the search (from frame 0) and at the end.
TEST_F(ScriptedRecognizer, ChecksRunBeforeEveryWindowAfterTheEncoderAndEvery32Frames)
{
    script.encodedFrames = script.encodedLength = 100;
    std::vector<std::string> log;
    script.duringEncoder = [&log] { log.push_back("encoder"); };
    script.joint = [&log](int64_t frame, int64_t, int) {
        if (frame % 32 == 0 || frame % 32 == 31)
            log.push_back("frame " + std::to_string(frame));
        return 1024;
    };
    WindowedRecognizer &r = make();
    r.transcribe(noise(8000), [&log] { log.push_back("check"); });
    const std::vector<std::string> oneWindow = {"check", "check", "encoder", "check", "check", "frame 0", "frame 31",
                                                "check", "frame 32", "frame 63", "check", "frame 64", "frame 95",
                                                "check", "frame 96", "check"};
    EXPECT_EQ(log, oneWindow);

    // A stop inside the search: frames up to the next check still run.
    script.duringEncoder = nullptr;
    script.jointSteps = 0;
    int frameSeen = -1;
    script.joint = [&frameSeen](int64_t frame, int64_t, int) {
        frameSeen = static_cast<int>(frame);
        return 1024;
    };
    EXPECT_THROW(r.transcribe(noise(8000), [&frameSeen] { if (frameSeen >= 40) throw Stop(); }), Stop);
    EXPECT_EQ(script.jointSteps, 64);

    // Stopped during the encoder: the check after it stops the call before any search.
    script.jointSteps = 0;
    bool stop = false;
    script.duringEncoder = [&stop] { stop = true; };
    EXPECT_THROW(r.transcribe(noise(8000), [&stop] { if (stop) throw Stop(); }), Stop);
    EXPECT_EQ(script.jointSteps, 0);

    // A stopped call leaves the recognizer usable; stopped before it starts, nothing runs.
    script.duringEncoder = nullptr;
    const int runs = script.encoderRuns;
    EXPECT_THROW(r.transcribe(noise(8000), [] { throw Stop(); }), Stop);
    EXPECT_EQ(script.encoderRuns, runs);
    EXPECT_NO_THROW(r.transcribe(noise(8000), [] {}));
    EXPECT_EQ(script.encoderRuns, runs + 1);
}

TEST_F(ScriptedRecognizer, AStopAskedWhileASlowEncoderRunsEndsTheCallAfterIt)
{
    WindowedRecognizer &r = make();
    std::atomic<bool> stopped{false};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    script.duringEncoder = [&] {
        entered.set_value();
        released.wait();
    };
    std::exception_ptr failure;
    std::thread caller([&] {
        try {
            r.transcribe(noise(8000), [&stopped] { if (stopped) throw Stop(); });
        } catch (...) {
            failure = std::current_exception();
        }
    });
    entered.get_future().wait();
    stopped = true; // the encoder is not interrupted
    release.set_value();
    caller.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), Stop);
    EXPECT_EQ(script.encoderRuns, 1);
    EXPECT_EQ(script.jointSteps, 0);
}

TEST_F(ScriptedRecognizer, FilesAreLoadedCheckedAndTranscribed)
{
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81Привет.", "\xE2\x96\x81Э,", "\xE2\x96\x81как", "\xE2\x96\x81дела"});
    script.encodedFrames = script.encodedLength = 4;
    script.joint = [](int64_t frame, int64_t, int emitted) { return emitted == 0 ? frame + 1 : 1024; };
    WindowedRecognizer &r = make();
    const auto wav = dir.path() / "speech.wav";
    writeWav(wav, noise(8000, 0.3f));
    EXPECT_EQ(r.transcribeFile(wav).text, "Привет. Э, как дела");
    EXPECT_EQ(catchError([&] { r.transcribeFile(dir.path() / "missing.wav"); }).kind(), GigaAMError::Kind::fileNotFound);
    int checks = 0;
    EXPECT_THROW(r.transcribeFile(wav, [&checks] { if (++checks == 1) throw Stop(); }), Stop);
    EXPECT_EQ(script.encoderRuns, 1) << "stopped after loading, before the first window";
}

TEST_F(ScriptedRecognizer, CallsRunOneAtATime)
{
    script.encodedFrames = script.encodedLength = 40;
    std::atomic<int> inside{0}, most{0};
    // Each encoder run stays inside long enough for another call to come in, if it could.
    script.duringEncoder = [&] {
        most = std::max(most.load(), ++inside);
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        --inside;
    };
    WindowedRecognizer &r = make();
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&r] { r.transcribe(noise(8000)); });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(script.encoderRuns, 4);
    EXPECT_EQ(most, 1);
}

namespace {

struct SmallNetwork {
    GigaAMHyperParams hp = smallModelParams();
    GigaAMProModel reference{ModelBundle(smallModelDir()), hp};

    /// The network's own tokens and frames for a window, as its greedy search gives them.
    std::vector<std::pair<int64_t, double>> events(std::vector<float> window, double offset) const
    {
        window.resize(std::max<size_t>(window.size(), 320), 0.0f); // one frame at least
        const MelFeatures mel = reference.melProcessor().features(window);
        const int64_t frames = mel.frameCount;
        const GigaAMEncoderOutput encoded = reference.encoder().encode(mel.values.data(), 64, frames, frames);
        const RNNTGreedyDecoder search({hp.blankId, hp.maxSymbolsPerFrame});
        std::vector<std::pair<int64_t, double>> out;
        for (const auto &step : search.decode(reference.head(), encoded.encoded, encoded.length).steps)
            if (!step.isBlank)
                out.emplace_back(step.token, static_cast<double>(step.timeIndex) * 0.04 + offset);
        return out;
    }
};

/// The fixture's clip (the small network emits tokens for it), repeated to n samples.
std::vector<float> repeatedClip(int64_t n)
{
    GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const Tensor audio = fixture.array("audio");
    std::vector<float> out(static_cast<size_t>(n));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = audio.data()[i % static_cast<size_t>(audio.size())];
    return out;
}

} // namespace

// Every window length, from less than one frame to a full 20 s window, gives the network's
// own tokens, times and text.
TEST(SmallNetworkRecognizer, WindowsGiveTheNetworksOwnTokensTimesAndText)
{
    const SmallNetwork network;
    const WindowedRecognizer recognizer(smallModelDir(), network.hp);
    EXPECT_EQ(recognizer.blankId(), network.hp.blankId);
    GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const std::vector<float> clip = repeatedClip(fixture.array("audio").size());
    size_t tokensSeen = 0;
    for (const int64_t n : {int64_t{160}, int64_t{319}, int64_t{320}, int64_t{9600}, int64_t{48077},
                            static_cast<int64_t>(clip.size()), int64_t{319999}, int64_t{320000}}) {
        SCOPED_TRACE(n);
        const std::vector<float> window = repeatedClip(n);
        const auto result = recognizer.transcribe(window);
        const auto expected = network.events(window, 0);
        EXPECT_EQ(result.tokens, expected);
        std::vector<int64_t> ids;
        for (const auto &e : expected)
            ids.push_back(e.first);
        EXPECT_EQ(result.text, network.reference.tokenizer().decode(ids));
        tokensSeen += expected.size();
    }
    EXPECT_GT(tokensSeen, 0u);

    // The clip alone is what the network's own transcription gives, token for token.
    const auto result = recognizer.transcribe(clip);
    std::vector<int64_t> ids;
    for (const auto &e : result.tokens)
        ids.push_back(e.first);
    EXPECT_EQ(ids, network.reference.transcribe(clip, 16000).tokenIds);
    EXPECT_EQ(result.text, network.reference.transcribe(clip, 16000).text);

    // A file of the clip (float samples, so that they stay exact) gives the same.
    TempDir dir;
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open((dir / "clip.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, clip.data(), static_cast<sf_count_t>(clip.size()));
    sf_close(file);
    EXPECT_EQ(recognizer.transcribeFile(dir / "clip.wav").tokens, result.tokens);
}

// A call over two windows: the second window's tokens are the network's for that window,
// later by the first window's length.
TEST(SmallNetworkRecognizer, TheSecondWindowsTokensCarryTheFirstWindowsLength)
{
    const SmallNetwork network;
    const WindowedRecognizer recognizer(smallModelDir(), network.hp);
    const std::vector<float> s = repeatedClip(16000 * 25);
    const auto cuts = windowCuts(s);
    ASSERT_EQ(cuts.size(), 2u);
    const auto result = recognizer.transcribe(s);
    auto expected = network.events(std::vector<float>(s.begin(), s.begin() + cuts[0]), 0);
    const auto second = network.events(std::vector<float>(s.begin() + cuts[0], s.end()),
                                       static_cast<double>(cuts[0]) / 16000.0);
    ASSERT_FALSE(second.empty());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(result.tokens, expected);
}

TEST(SmallNetworkRecognizer, AFolderWithoutAModelIsRefused)
{
    TempDir empty;
    EXPECT_EQ(catchError([&] { WindowedRecognizer r(empty.path(), smallModelParams()); }).kind(),
              GigaAMError::Kind::manifestNotFound);
    EXPECT_EQ(catchError([&] { WindowedRecognizer r(empty.path() / "missing", smallModelParams()); }).kind(),
              GigaAMError::Kind::modelDirectoryNotFound);
}

// ---- Clips side by side -----------------------------------------------------------------

namespace {

/// Clips of every kind: shorter than a frame, one window, a full 20 s window, two windows.
std::vector<std::vector<float>> assortedClips()
{
    std::vector<std::vector<float>> clips;
    for (const int64_t n : {int64_t{160}, int64_t{9600}, int64_t{48077}, int64_t{16000 * 7}, int64_t{320000},
                            int64_t{16000 * 25}, int64_t{30000}})
        clips.push_back(repeatedClip(n));
    return clips;
}

/// The process's pool at `threads` for one test.
struct PoolThreads {
    int before = ComputePool::shared().threadCount();
    explicit PoolThreads(int threads) { ComputePool::shared().setThreadCount(threads); }
    ~PoolThreads() { ComputePool::shared().setThreadCount(before); }
};

void expectSameTranscripts(const std::vector<WindowedRecognizer::Transcript> &got,
                           const std::vector<WindowedRecognizer::Transcript> &expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].tokens, expected[i].tokens);
        EXPECT_EQ(got[i].words, expected[i].words);
        EXPECT_EQ(got[i].text, expected[i].text);
    }
}

} // namespace

TEST(LanePools, AUsePutsAPoolInPlaceOnItsThreadOnly)
{
    const PoolThreads process(3);
    ComputePool own(2);
    EXPECT_EQ(own.threadCount(), 2);
    {
        const ComputePool::Use use(own);
        EXPECT_EQ(&ComputePool::shared(), &own);
        int other = 0;
        std::thread([&other] { other = ComputePool::shared().threadCount(); }).join();
        EXPECT_EQ(other, 3) << "another thread keeps the process's pool";
        std::atomic<int64_t> sum{0};
        ComputePool::shared().parallelFor(100, [&sum](int64_t i, int worker) {
            EXPECT_LT(worker, 2);
            sum += i;
        });
        EXPECT_EQ(sum, 4950);
    }
    EXPECT_EQ(ComputePool::shared().threadCount(), 3);
    EXPECT_NE(&ComputePool::shared(), &own);
}

// Whatever the lanes and their share of the threads, each clip gives what it gives alone, in
// the clips' order.
TEST(SmallNetworkRecognizer, ClipsSideBySideGiveWhatEachGivesAlone)
{
    const PoolThreads process(4);
    const WindowedRecognizer recognizer(smallModelDir(), smallModelParams());
    const std::vector<std::vector<float>> clips = assortedClips();
    std::vector<WindowedRecognizer::Transcript> alone;
    for (const auto &clip : clips)
        alone.push_back(recognizer.transcribe(clip));
    size_t tokens = 0;
    for (const auto &t : alone)
        tokens += t.tokens.size();
    ASSERT_GT(tokens, 0u);
    for (const int lanes : {1, 2, 3, 4, 9}) {
        SCOPED_TRACE(lanes);
        expectSameTranscripts(recognizer.transcribeEach(clips, lanes), alone);
    }
    EXPECT_TRUE(recognizer.transcribeEach({}, 2).empty());
    expectSameTranscripts(recognizer.transcribeEach({clips[2]}, 2), {alone[2]});
    // Calls one at a time go on as before.
    expectSameTranscripts({recognizer.transcribe(clips[3])}, {alone[3]});
}

// Two lanes do run at once: the first clip's check waits until the second clip has begun.
TEST(SmallNetworkRecognizer, TwoLanesRecogniseTwoClipsAtOnce)
{
    const PoolThreads process(4);
    const WindowedRecognizer recognizer(smallModelDir(), smallModelParams());
    std::mutex mutex;
    std::condition_variable cv;
    bool secondBegan = false, metInTime = true, waited = false;
    auto checkOf = [&](size_t clip) -> WindowedRecognizer::Check {
        if (clip == 1)
            return [&] {
                const std::lock_guard lock(mutex);
                secondBegan = true;
                cv.notify_all();
            };
        return [&, clip] {
            std::unique_lock lock(mutex);
            if (clip != 0 || waited)
                return;
            waited = true;
            // Lanes taken in turn would never get here with the second clip begun.
            metInTime = cv.wait_for(lock, std::chrono::seconds(60), [&] { return secondBegan; });
        };
    };
    const auto clips = assortedClips();
    recognizer.transcribeEach({clips[1], clips[2]}, 2, checkOf);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(metInTime);
}

// A lane out of clips lends its threads to the lane still on its last: there jobs come to take
// workers beyond the lane's own two, and the clips give what they give alone.
TEST(SmallNetworkRecognizer, ALaneOutOfClipsLendsItsThreadsToTheOther)
{
    const PoolThreads process(4);
    const WindowedRecognizer recognizer(smallModelDir(), smallModelParams());
    const auto clips = assortedClips();
    std::atomic<bool> looked{false}, lent{false};
    auto checkOf = [&](size_t clip) -> WindowedRecognizer::Check {
        return [&, clip] {
            if (clip != 0 || looked.exchange(true))
                return;
            // Bounded, so that lanes that never lend fail instead of hanging.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!lent && std::chrono::steady_clock::now() < until)
                ComputePool::shared().parallelFor(64, [&](int64_t, int worker) {
                    if (worker >= 2)
                        lent = true;
                    std::this_thread::yield();
                });
        };
    };
    const auto result = recognizer.transcribeEach({clips[1], clips[2]}, 2, checkOf);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(lent);
    expectSameTranscripts(result, {recognizer.transcribe(clips[1]), recognizer.transcribe(clips[2])});
}

// A clip that fails stops the others at their next check; its failure comes out, and the
// recognizer goes on working.
TEST(SmallNetworkRecognizer, AFailedClipStopsTheLanesAndIsThrown)
{
    const PoolThreads process(4);
    const WindowedRecognizer recognizer(smallModelDir(), smallModelParams());
    const auto clips = assortedClips();
    for (const int lanes : {1, 2}) {
        SCOPED_TRACE(lanes);
        std::atomic<int> begun{0};
        auto checkOf = [&](size_t clip) -> WindowedRecognizer::Check {
            ++begun;
            return [clip] {
                if (clip == 2)
                    throw Stop();
            };
        };
        EXPECT_THROW(recognizer.transcribeEach(clips, lanes, checkOf), Stop);
        EXPECT_LT(begun, static_cast<int>(clips.size())) << "clips after the failure are not begun";
        expectSameTranscripts(recognizer.transcribeEach({clips[1], clips[3]}, lanes), {recognizer.transcribe(clips[1]), recognizer.transcribe(clips[3])});
    }
}

// A network that takes one window at a time (no step network of its own to give) recognises the
// clips in turn.
TEST_F(ScriptedRecognizer, ANetworkOfOneWindowAtATimeTakesTheClipsInTurn)
{
    const PoolThreads process(4);
    script.encodedFrames = script.encodedLength = 40;
    std::atomic<int> inside{0}, most{0};
    script.duringEncoder = [&] {
        most = std::max(most.load(), ++inside);
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        --inside;
    };
    WindowedRecognizer &r = make();
    const auto results = r.transcribeEach({noise(8000), noise(8000), noise(8000)}, 2);
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(script.encoderRuns, 3);
    EXPECT_EQ(most, 1);
}

// The full network's widths, where every product is split over the threads: lanes with shares
// of two threads and of one give the tokens of the clips recognised alone on all four.
TEST(FullWidthRecognizer, ClipsSideBySideGiveTheTokensOfEachAlone)
{
    const PoolThreads process(4);
    TempDir dir;
    GigaAMHyperParams hp;
    hp.layerCount = 2;
    writeFullModel(dir.path(), 1.5f, hp.layerCount); // about half the symbols blank: near ties
    const WindowedRecognizer recognizer(dir.path(), hp);
    std::vector<std::vector<float>> clips;
    for (const size_t n : {64000u, 48000u, 80000u, 16000u})
        clips.push_back(syntheticAudio(n));
    std::vector<WindowedRecognizer::Transcript> alone;
    for (const auto &clip : clips)
        alone.push_back(recognizer.transcribe(clip));
    ASSERT_FALSE(alone[0].tokens.empty());
    for (const int lanes : {2, 4}) {
        SCOPED_TRACE(lanes);
        expectSameTranscripts(recognizer.transcribeEach(clips, lanes), alone);
    }
}
