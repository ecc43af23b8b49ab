// The recognizer's requests: budgets, cancellation, the file path with and without a speech
// detector, filler removal; the detector's creation and its silent failures.
#include "gigaamwindowedrecognizer.h"
#include "localrectestutil.h"
#include "scriptednetwork.h"

#include <gigaam/errors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace vesko;
using namespace vesko::localrecognition;
using namespace localrec::test;

namespace {

/// Uptime that moves only when told; safe to read from the recognizer's queue.
class ManualClock final : public Clock {
public:
    // The wall time is fixed and advance() does not move it, so a budget can only run out in these
    // tests through the uptime or continuous readings, which share one counter.
    QDateTime wallNow() const override { return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC); }
    Duration continuousNow() const override { return uptimeNow(); }
    Duration uptimeNow() const override { return Duration(m_now.load()); }
    // The callback is dropped and never fires. A deadline must therefore be noticed by code that
    // reads the clock at its own checks, which is what the budget tests count on.
    TimerId schedule(Duration, QObject *, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
    // The addition is atomic because the scripted models call this from inside a prediction while
    // a test thread may hold the same clock.
    void advance(double s) { m_now += vesko::seconds(s).count(); }

private:
    std::atomic<int64_t> m_now{1'000'000'000'000};
};

// Set answer before the first process() call, since calling an empty std::function throws
// std::bad_function_call. The recorded count shows how much audio the detector was handed in one
// call.
class FakeVoiceActivity final : public VoiceActivityManager {
public:
    std::function<std::vector<float>(const std::vector<float> &)> answer;
    int calls = 0;
    size_t lastCount = 0;
    std::vector<float> process(const std::vector<float> &samples) override
    {
        ++calls;
        lastCount = samples.size();
        return answer(samples);
    }
};

/// A loaded model that answers nothing (the detector's manager is faked).
class NoOutputModel final : public MLModel {
public:
    std::vector<MLFeatureDescription> inputDescriptions() const override { return {}; }
    std::vector<MLFeatureDescription> outputDescriptions() const override { return {}; }
    MLFeatureProvider prediction(const MLFeatureProvider &) override { return {}; }
};

// The script, clock and folder are members so that they outlive each recognizer, which the tests
// keep as a local variable: the scripted models hold a plain reference to the script. A test may
// change the script between requests, and the next prediction sees the change.
class Recognizer : public ::testing::Test {
protected:
    TempDir dir;
    Script script;
    ManualClock clock;
    FakeVoiceActivity *voice = nullptr;

    void SetUp() override { writeFullVocabularyResources(dir.path()); }

    std::unique_ptr<GigaAMCoreMLRecognizer> make(bool withDetector = false)
    {
        // Engine and recognizer share one clock, so a single advance() is seen by the checks of
        // both.
        auto engine = scriptedEngine(script, dir.path(), &clock);
        std::unique_ptr<SpeechActivity> speech;
        if (withDetector) {
            auto manager = std::make_unique<FakeVoiceActivity>();
            // The raw pointer is taken before ownership moves into the detector. It is valid only
            // while the recognizer from this call lives, and it stays null when make() is called
            // without a detector.
            voice = manager.get();
            speech = std::make_unique<SpeechActivity>(std::move(manager));
        }
        return std::make_unique<GigaAMCoreMLRecognizer>(std::move(engine), std::move(speech), &clock);
    }
};

} // namespace

TEST_F(Recognizer, ABudgetOfZeroFailsAtTheFirstCheck)
{
    auto r = make();
    // A zero and a negative budget behave alike: both throw before the encoder runs, so its count
    // stays 0. The later request with 90 s shows that a failed request leaves no state behind that
    // blocks the next one.
    for (double budget : {0.0, -5.0})
        EXPECT_THROW(r->transcribe(noise(8000), budget), LocalInferenceDeadline) << budget;
    EXPECT_EQ(script.encoderRuns, 0);
    EXPECT_NO_THROW(r->transcribe(noise(8000), 90)); // still usable
    EXPECT_EQ(script.encoderRuns, 1);
}

TEST_F(Recognizer, ACancelDuringTheEncoderFailsAtTheCheckAfterIt)
{
    auto r = make();
    CancellationSource source;
    // The encoder finishes its prediction even though the token is cancelled inside it, hence one
    // encoder run. No joint step follows, because the token is checked before the frame search
    // starts.
    script.duringEncoder = [&] { source.cancel(); };
    EXPECT_THROW(r->transcribe(noise(8000), 90, source.token()), CancelledError);
    EXPECT_EQ(script.encoderRuns, 1);
    EXPECT_EQ(script.jointSteps, 0);

    // Cancelled before the request: nothing runs.
    script.duringEncoder = nullptr;
    EXPECT_THROW(r->transcribe(noise(8000), 90, source.token()), CancelledError);
    EXPECT_EQ(script.encoderRuns, 1);
    // Cancellation belongs to the token and not to the recognizer, so a token from a fresh source
    // works on the same object.
    EXPECT_NO_THROW(r->transcribe(noise(8000), 90, CancellationSource().token()));
}

TEST_F(Recognizer, ACancelFromTheCallersSideWhileASlowEncoderRuns)
{
    auto r = make();
    CancellationSource source;
    // Two promises fix the order of events: the encoder reports that it is inside, the test
    // cancels, and only then may the encoder return. The hook must run once only, as a second
    // set_value() on the same promise would throw.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    script.duringEncoder = [&] {
        entered.set_value();
        released.wait();
    };
    std::exception_ptr failure;
    std::thread caller([&] {
        // An exception that leaves a std::thread function ends the process, so it is stored and
        // rethrown in the test body. Reading it there is sound because join() comes first.
        try {
            r->transcribe(noise(8000), 90, source.token());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    entered.get_future().wait();
    source.cancel(); // the encoder is not interrupted
    release.set_value();
    caller.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancelledError);
    EXPECT_EQ(script.encoderRuns, 1);
    EXPECT_EQ(script.jointSteps, 0);
}

TEST_F(Recognizer, TheBudgetIsCheckedAfterTheEncoderAndEvery32Frames)
{
    auto r = make();
    // 100 s passes the budget of 90 s in one step. The encoder still returns its result, but the
    // check after it throws before any joint step.
    script.duringEncoder = [&] { clock.advance(100); };
    EXPECT_THROW(r->transcribe(noise(8000), 90), LocalInferenceDeadline);
    EXPECT_EQ(script.jointSteps, 0);

    // The time runs out while frame 40 is searched: frames up to 63 still run.
    script.duringEncoder = nullptr;
    script.encodedFrames = script.encodedLength = 100;
    script.jointSteps = 0;
    // Id 1024 is the blank, so each frame costs exactly one joint step and steps count frames. The
    // clock jumps in frame 40, the check at frame 32 has already passed, and the next one comes
    // before frame 64: frames 0 to 63 make 64 steps.
    script.joint = [&](int64_t frame, int64_t, int) {
        if (frame == 40)
            clock.advance(100);
        return 1024;
    };
    EXPECT_THROW(r->transcribe(noise(8000), 90), LocalInferenceDeadline);
    EXPECT_EQ(script.jointSteps, 64);
}

TEST_F(Recognizer, CancellationWinsOverTheDeadline)
{
    auto r = make();
    CancellationSource source;
    // Both conditions hold by the time the encoder returns, so the next check has to choose. The
    // caller gets the cancellation, not a timeout.
    script.duringEncoder = [&] {
        clock.advance(100);
        source.cancel();
    };
    EXPECT_THROW(r->transcribe(noise(8000), 90, source.token()), CancelledError);
}

TEST_F(Recognizer, TheWindowCapacityErrorReachesTheCaller)
{
    auto r = make();
    try {
        r->transcribe(noise(16321), 90);
        FAIL() << "no error";
    } catch (const GigaAMCoreMLError &e) {
        // The message and the type must both survive the way from the engine to the caller. An
        // empty buffer, by contrast, is no error and gives an empty word list.
        EXPECT_STREQ(e.what(), "Core ML window exceeded");
    }
    const auto words = r->transcribe(std::vector<float>(), 90);
    EXPECT_TRUE(words.empty());
}

TEST_F(Recognizer, SamplesGiveTimedWordsOfTheWholeBuffer)
{
    script.encodedFrames = script.encodedLength = 25;
    // The script emits token 3 only as the first symbol of frames 2 and 24 and then answers blank,
    // which ends the frame. Without the test on emitted, the same frame would go on emitting.
    script.joint = [](int64_t frame, int64_t, int emitted) { return emitted == 0 && (frame == 2 || frame == 24) ? 3 : 1024; };
    auto r = make();
    const auto words = r->transcribe(noise(15000), 90); // 0.9375 s
    ASSERT_EQ(words.size(), 2u);
    // A frame lasts 0.04 s, so frame 2 spans 0.08 to 0.12 s. Frame 24 would end at 1.0 s, but the
    // buffer holds 15000 / 16000 = 0.9375 s, and the word's end is limited to that.
    EXPECT_EQ(words[0], (GigaAMTimedWord{"w3", 0.08, 0.12}));
    EXPECT_EQ(words[1].text, "w3");
    EXPECT_DOUBLE_EQ(words[1].end, 0.9375);
}

TEST_F(Recognizer, FileRequestsRemoveFillersAndPassLoaderErrors)
{
    // This vocabulary replaces the one from SetUp(), so it must be written before make() hands the
    // folder to the engine.
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81Привет.", "\xE2\x96\x81Э,", "\xE2\x96\x81как", "\xE2\x96\x81дела"});
    script.encodedFrames = script.encodedLength = 4;
    // Frames 0 to 3 emit ids 1 to 4, one word each. The raw text is "Привет. Э, как дела"; once
    // the filler goes, "как" follows a finished sentence and gets a capital letter.
    script.joint = [](int64_t frame, int64_t, int emitted) { return emitted == 0 ? frame + 1 : 1024; };
    auto r = make();
    EXPECT_FALSE(r->usesSpeechCuts());
    const auto wav = dir.path() / "speech.wav";
    writeWav(wav, noise(8000, 0.3f));
    EXPECT_EQ(r->transcribe(wav, std::nullopt), "Привет. Как дела");
    try {
        r->transcribe(dir.path() / "missing.wav", 90.0);
        FAIL() << "no error";
    } catch (const gigaam::GigaAMError &e) {
        // The loader's error keeps its own type and kind, so a caller can tell a missing file from
        // a failed recognition.
        EXPECT_EQ(e.kind(), gigaam::GigaAMError::Kind::fileNotFound);
    }
    EXPECT_THROW(r->transcribe(wav, 0.0), LocalInferenceDeadline);
}

TEST_F(Recognizer, WithADetectorLongSilenceIsCutAndWordsAreStitched)
{
    // 10 s of speech, 5.6 s of silence, 10 s of speech: the silence shrinks to 1 s, leaving
    // 21.4 s → two chunks. Each starts with the same word at 0 s: the second one is the
    // repeat across the cut and is dropped. Without stitching both stay.
    script.featureFrames = 1999;
    // Two frames are enough, since the only word is emitted in frame 0. Each encoder run then
    // yields one "w3" at the start of its chunk.
    script.encodedFrames = script.encodedLength = 2;
    script.joint = [](int64_t frame, int64_t, int emitted) { return emitted == 0 && frame == 0 ? 3 : 1024; };
    auto r = make(true);
    EXPECT_TRUE(r->usesSpeechCuts());
    const int64_t n = 16000 * 26;
    std::vector<float> s = noise(n, 0.3f);
    silence(s, 160000, 256000);
    voice->answer = [](const std::vector<float> &samples) {
        // One probability per 4096 samples, rounded up: 416000 samples give 102 values. Values 40
        // to 61 cover samples 163840 to 253952, which lie inside the zeroed range and last about
        // 5.6 s.
        std::vector<float> p((samples.size() + 4095) / 4096, 0.9f);
        for (size_t i = 40; i < 62; ++i)
            p[i] = 0.1f;
        return p;
    };
    const auto wav = dir.path() / "long.wav";
    writeWav(wav, s);
    EXPECT_EQ(r->transcribe(wav, 90.0), "w3");
    // The detector runs once, over the whole file before anything is cut, and not once per chunk.
    EXPECT_EQ(voice->calls, 1);
    EXPECT_EQ(voice->lastCount, static_cast<size_t>(n));
    EXPECT_EQ(script.encoderRuns, 2);

    // A failing or empty detector falls back to 20 s windows: 26 s → two windows again.
    for (bool fail : {true, false}) {
        // The encoder count is cleared for each round, because the same script serves all three
        // requests on this file.
        script.encoderRuns = 0;
        voice->answer = [fail](const std::vector<float> &) -> std::vector<float> {
            if (fail)
                throw std::runtime_error("vad");
            return {};
        };
        // An exception from the detector does not reach the caller. Fixed windows are joined
        // without dropping repeats, so the word at the start of each window stays.
        EXPECT_EQ(r->transcribe(wav, 90.0), "w3 w3");
        EXPECT_EQ(script.encoderRuns, 2);
    }
}

TEST_F(Recognizer, RequestsRunOneAtATimeOnTheQueue)
{
    script.encodedFrames = script.encodedLength = 40;
    std::atomic<int> inside{0}, most{0};
    // The hook counts how many predictions are inside at once, and the short sleep gives an
    // overlap time to show. Two requests running together would raise the maximum to 2. The
    // script's plain counters and vectors also rely on this one-at-a-time order.
    script.duringEncoder = [&] {
        most = std::max(most.load(), ++inside);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
    };
    auto r = make();
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { r->transcribe(noise(8000), 90); });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(script.encoderRuns, 4);
    EXPECT_EQ(most, 1);
}

TEST(SpeechActivityCreation, NoBundleNoModelOrNoRuntimeGiveNoDetector)
{
    TempDir dir;
    int loads = 0;
    // This loader succeeds for any path, so a count of 0 further down proves that create() looks
    // for the model on disk before it calls the loader.
    const MLModelLoader loader = [&loads](const std::filesystem::path &, MLComputeUnits) -> std::unique_ptr<MLModel> {
        ++loads;
        return std::make_unique<NoOutputModel>();
    };
    const SpeechActivity::ManagerFactory manager = [](std::unique_ptr<MLModel> model) -> std::unique_ptr<VoiceActivityManager> {
        return model ? std::make_unique<FakeVoiceActivity>() : nullptr;
    };
    const std::vector<std::filesystem::path> candidates = {dir.path() / "a", dir.path() / "b"};
    EXPECT_EQ(SpeechActivity::create(candidates, loader, manager), nullptr); // no bundle: logged, no stop

    const auto bundle = dir.path() / "b" / SpeechActivity::bundleName;
    std::filesystem::create_directories(bundle);
    // Only the second candidate holds the bundle, so the search must pass over a folder that does
    // not exist.
    EXPECT_EQ(SpeechActivity::locateBundle(candidates), bundle);
    EXPECT_EQ(SpeechActivity::create(candidates, loader, manager), nullptr); // no model
    EXPECT_EQ(loads, 0);

    std::filesystem::create_directories(bundle / SpeechActivity::modelName);
    EXPECT_EQ(SpeechActivity::create(candidates, loadCompiledModel, manager), nullptr); // no runtime
    // A manager factory may return null even with a loaded model, and create() must then return
    // null instead of wrapping it.
    const SpeechActivity::ManagerFactory noToolkit = [](std::unique_ptr<MLModel>) { return std::unique_ptr<VoiceActivityManager>(); };
    EXPECT_EQ(SpeechActivity::create(candidates, loader, noToolkit), nullptr);
    EXPECT_NE(SpeechActivity::create(candidates, loader, manager), nullptr);

    // The installation's own detector: none on this platform.
    EXPECT_EQ(SpeechActivity::create(), nullptr);
}

TEST(SpeechActivityCreation, ARecognizerFromAModelFolderWorksWithoutADetector)
{
    GigaAMCoreMLRecognizer::Options options;
    options.engine.hyperParams = gigaam::test::smallModelParams();
    GigaAMCoreMLRecognizer r(smallModelDir(), options);
    EXPECT_FALSE(r.usesSpeechCuts());
    // The lookup with at() throws on an absent key, so this checks that all four stages are
    // reported as well as that no time is negative.
    for (const char *key : {"encoderSeconds", "decoderSeconds", "jointSeconds", "frontendTokenizerSeconds"})
        EXPECT_GE(r.loadingTimings().at(key), 0.0) << key;
    TempDir dir;
    writeWav(dir.path() / "a.wav", gigaam::test::syntheticAudio(16000 * 3));
    const QString text = r.transcribe(dir.path() / "a.wav", std::nullopt);
    // The exact text of the small model is not fixed here; the test asks only that it has no
    // spaces at either end.
    EXPECT_EQ(text, text.trimmed());

    TempDir empty;
    EXPECT_THROW(GigaAMCoreMLRecognizer bad(empty.path(), options), std::exception);
}
