// Capture worker, start-failure handling, health and the facade, on the fake audio system
// with the virtual clock. The capture queue runs on the test thread.

#include "audiocapture.h"
#include "captureworker.h"
#include "fakeaudio.h"
#include "virtualclock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace std::chrono_literals;

namespace {

struct StartState {
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> runStart(AudioCapture &capture, QUuid session, std::shared_ptr<StartState> state,
                       CancellationToken cancel = {})
{
    try {
        co_await capture.start(nullptr, session, cancel);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

struct DetachState {
    bool done = false;
    std::optional<CaptureSignal> signal;
};

QCoro::Task<> runDetach(AudioCapture &capture, QUuid session, std::shared_ptr<DetachState> state)
{
    state->signal = co_await capture.stopAndDetach(session);
    state->done = true;
}

template<typename E>
bool errorIs(const std::exception_ptr &error, const std::function<bool(const E &)> &check = {})
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        return !check || check(e);
    } catch (...) {
    }
    return false;
}

bool isCaptureError(const std::exception_ptr &error, AudioCaptureError::Code code)
{
    return errorIs<AudioCaptureError>(error, [code](const AudioCaptureError &e) { return e.code() == code; });
}

std::exception_ptr inputError() { return std::make_exception_ptr(AudioNativeError(kAudioInputErrorDomain, 1)); }

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system.addDevice(1, QStringLiteral("builtin"), AudioTransport::builtIn, QStringLiteral("Встроенный"));
        system.addDevice(2, QStringLiteral("usb"), AudioTransport::usb, QStringLiteral("USB Mic"));
        system.defaultID = 2;
        capture = std::make_unique<AudioCapture>(system.environment(), clock, false);
        capture->onReadinessChanged = [this](QUuid, bool ready) { readiness.push_back(ready); };
        capture->onDeviceChanged = [this](QUuid) { ++deviceChanged; };
        capture->onInputFallback = [this](QUuid) { ++fallbacks; };
        pump(0ms);
    }
    void TearDown() override
    {
        capture.reset();
        clock.runUntilIdle(1min);
    }

    void pump(std::chrono::milliseconds d) { clock.advance(d); }

    /// Runs the clock in 10 ms steps, feeding the running graph with 48 kHz audio.
    void feedFor(std::chrono::milliseconds d, float value = 0.1f)
    {
        for (auto t = 0ms; t < d; t += 10ms) {
            if (auto g = system.lastGraph(); g && g->running)
                g->feed(480, value);
            clock.advance(10ms);
        }
    }
    void idleFor(std::chrono::milliseconds d)
    {
        for (auto t = 0ms; t < d; t += 10ms)
            clock.advance(10ms);
    }

    std::shared_ptr<StartState> start(QUuid session = QUuid::createUuid())
    {
        auto state = std::make_shared<StartState>();
        m_tasks.push_back(runStart(*capture, session, state));
        pump(0ms);
        return state;
    }
    std::optional<CaptureSignal> detach(QUuid session)
    {
        auto state = std::make_shared<DetachState>();
        m_tasks.push_back(runDetach(*capture, session, state));
        for (int i = 0; i < 100 && !state->done; ++i)
            pump(0ms);
        EXPECT_TRUE(state->done);
        return state->signal;
    }
    std::vector<double> startTimesOf(const QString &uid) const
    {
        std::vector<double> out;
        for (const auto &[u, t] : *system.startLog) {
            if (u == uid)
                out.push_back(t);
        }
        return out;
    }

    VirtualClock clock;
    FakeAudioSystem system{clock};
    std::unique_ptr<AudioCapture> capture;
    std::vector<bool> readiness;
    int deviceChanged = 0;
    int fallbacks = 0;
    std::vector<QCoro::Task<>> m_tasks;
};

TEST_F(CaptureTest, StartCompletesOnceEngineRunsAndFramesArrive)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    EXPECT_FALSE(state->done);
    ASSERT_TRUE(system.lastGraph());
    EXPECT_EQ(system.lastGraph()->uid, QStringLiteral("builtin")); // automatic: the built-in microphone
    feedFor(50ms);
    ASSERT_TRUE(state->done);
    EXPECT_FALSE(state->error);
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(readiness, std::vector<bool>{true});

    feedFor(1000ms, 0.5f);
    EXPECT_GT(capture->currentLevel(), 0.5f);
    const auto signal = detach(session);
    ASSERT_TRUE(signal);
    // About 1.05 s at 16 kHz, less the resampler's delay.
    EXPECT_NEAR(static_cast<double>(signal->count), 16800.0, 20.0);
    ASSERT_TRUE(signal->firstSignal);
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(capture->currentLevel(), 0.0f);
}

// Where the audio lies in time decides what a dictation holds, not when it arrived: a source
// that hands over a second of old audio as its stream opens, and one whose last words come
// only after the stop, both give exactly the audio from the start to the cut.
TEST_F(CaptureTest, TheRecordingHoldsTheAudioFromTheStartToTheCutWhenItArrived)
{
    const auto hostNow = [this] { return static_cast<std::uint64_t>(clock.uptimeNow().count()); };
    constexpr std::uint64_t slot = 10'000'000; // 480 frames at 48 kHz
    struct Case {
        const char *name;
        std::chrono::milliseconds backlog;  // handed over at once as the stream opens
        std::chrono::milliseconds heldBack; // the source's last audio before the cut, delivered after it
    };
    for (const Case &c : {Case{"a backlog at the start", 1000ms, 0ms}, Case{"late audio at the end", 0ms, 300ms},
                          Case{"both", 1280ms, 400ms}}) {
        SCOPED_TRACE(c.name);
        const QUuid session = QUuid::createUuid();
        const std::uint64_t startedAt = hostNow();
        auto state = start(session);
        auto graph = system.lastGraph();
        ASSERT_TRUE(graph && graph->running);
        for (std::uint64_t at = startedAt - std::uint64_t(c.backlog.count()) * 1'000'000; at < startedAt; at += slot)
            graph->feed(480, 0.3f, 0, at);
        graph->delivered = startedAt;
        // Live audio: delivered as it is said, until the source starts to lag.
        for (int i = 0; i < 100; ++i) {
            graph->feed(480, 0.1f);
            graph->delivered = hostNow() + slot;
            clock.advance(10ms);
        }
        const std::uint64_t heldFrom = hostNow();
        idleFor(c.heldBack);
        const std::uint64_t cutAt = hostNow();
        auto detached = std::make_shared<DetachState>();
        m_tasks.push_back(runDetach(*capture, session, detached));
        pump(0ms);
        // What was said before the cut comes now, then what came after it.
        for (std::uint64_t at = heldFrom; at < cutAt + 200'000'000 && !detached->done; at += slot) {
            graph->feed(480, 0.1f, 0, at);
            graph->delivered = at + slot;
            clock.advance(1ms);
        }
        ASSERT_TRUE(detached->done);
        ASSERT_TRUE(state->done && !state->error);
        ASSERT_TRUE(detached->signal);
        // The span from the start to the cut at 16 kHz, within a slot and the resampler's delay.
        const double expected = double(cutAt - startedAt) / 1e9 * 16000.0;
        EXPECT_NEAR(double(detached->signal->count), expected, 200.0);
    }
}

TEST_F(CaptureTest, TwoFailuresThenSuccessRetryAfterQuarterAndThreeQuarterSeconds)
{
    system.failNextStarts(QStringLiteral("builtin"), 2, inputError());
    const double t0 = toSeconds(clock.uptimeNow());
    auto state = start();
    feedFor(1500ms);
    ASSERT_TRUE(state->done);
    EXPECT_FALSE(state->error);
    const auto times = startTimesOf(QStringLiteral("builtin"));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0] - t0, 0.0, 1e-6);
    EXPECT_NEAR(times[1] - times[0], 0.25, 0.011);
    EXPECT_NEAR(times[2] - times[1], 0.75, 0.011);
    EXPECT_EQ(fallbacks, 0);
    EXPECT_TRUE(startTimesOf(QStringLiteral("usb")).empty());
}

TEST_F(CaptureTest, ThreeFailuresOnChosenDeviceFallBackOnce)
{
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    system.failNextStarts(QStringLiteral("usb"), 3,
                          std::make_exception_ptr(AudioNativeError(AudioStatus::domain, AudioStatus::badDevice)));
    auto state = start();
    feedFor(2000ms);
    ASSERT_TRUE(state->done);
    EXPECT_FALSE(state->error);
    EXPECT_EQ(startTimesOf(QStringLiteral("usb")).size(), 3u);
    EXPECT_EQ(startTimesOf(QStringLiteral("builtin")).size(), 1u);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(system.lastGraph()->uid, QStringLiteral("builtin"));
}

TEST_F(CaptureTest, FallbackThatAlsoFailsEndsAfterThreeMoreAttempts)
{
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    system.failNextStarts(QStringLiteral("usb"), 3, inputError());
    system.failNextStarts(QStringLiteral("builtin"), 3,
                          std::make_exception_ptr(AudioNativeError(
                              QStringLiteral("Other"), 7, {},
                              std::make_shared<AudioNativeError>(AudioStatus::domain, AudioStatus::formatNotSupported))));
    auto state = start();
    idleFor(4000ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCaptureError(state->error, AudioCaptureError::formatConversionFailed));
    EXPECT_EQ(startTimesOf(QStringLiteral("usb")).size(), 3u);
    EXPECT_EQ(startTimesOf(QStringLiteral("builtin")).size(), 3u);
    EXPECT_EQ(fallbacks, 1);
}

TEST_F(CaptureTest, FallbackToTheFailingDeviceItselfGivesUp)
{
    system.failNextStarts(QStringLiteral("builtin"), 3, inputError());
    auto state = start();
    idleFor(2000ms);
    ASSERT_TRUE(state->done);
    // The final form of a tap-installer error.
    EXPECT_TRUE(isCaptureError(state->error, AudioCaptureError::deviceSelectionFailed));
    EXPECT_EQ(startTimesOf(QStringLiteral("builtin")).size(), 3u);
    EXPECT_EQ(fallbacks, 0);
}

TEST_F(CaptureTest, NonRetryableErrorEndsAtFirstFailure)
{
    system.failNextStarts(QStringLiteral("builtin"), 1,
                          std::make_exception_ptr(AudioNativeError(QStringLiteral("Elsewhere"), 42)));
    auto state = start();
    idleFor(100ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCaptureError(state->error, AudioCaptureError::deviceSelectionFailed));
    EXPECT_EQ(startTimesOf(QStringLiteral("builtin")).size(), 1u);
}

// With no audio server the inventory is empty: an idle preparation is put off, a start tries
// three times a second apart at most and ends with the typed error, and the one report of the
// lost server is one more read of the inventory, not a loop.
TEST_F(CaptureTest, WithoutAnyInputTheInventoryIsReadOnlyByPreparationsAndStarts)
{
    auto reads = std::make_shared<int>(0);
    auto env = system.environment();
    env.devices = [this, reads] {
        ++*reads;
        return system.devices;
    };
    capture.reset();
    pump(0ms);
    capture = std::make_unique<AudioCapture>(env, clock, false);
    pump(0ms);
    system.devices.clear();
    system.defaultID.reset();

    capture->prepare();
    pump(0ms);
    EXPECT_EQ(*reads, 1);
    ASSERT_TRUE(system.systemHandler);
    system.systemHandler(); // the server went away
    idleFor(10s);
    EXPECT_EQ(*reads, 2);
    EXPECT_TRUE(system.graphs.empty());

    const double t0 = toSeconds(clock.uptimeNow());
    auto state = start();
    double endedAt = 0;
    for (int i = 0; i < 200 && !state->done; ++i) {
        idleFor(10ms);
        endedAt = toSeconds(clock.uptimeNow()) - t0;
    }
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCaptureError(state->error, AudioCaptureError::noInputDevice));
    EXPECT_NEAR(endedAt, 1.0, 0.02); // attempts at 0, 0.25 and 1.0 s, then no fallback
    EXPECT_TRUE(system.graphs.empty());
    const int afterStart = *reads;
    EXPECT_EQ(afterStart - 2, 4); // three attempts and the search for a fallback
    idleFor(10s);
    EXPECT_EQ(*reads, afterStart);
}

TEST_F(CaptureTest, CutDuringRetryWaitMakesTheRetryDoNothing)
{
    system.failNextStarts(QStringLiteral("builtin"), 1, inputError());
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    idleFor(100ms);
    const auto signal = detach(session);
    ASSERT_TRUE(signal); // the failed start kept its lease bound until the stop
    EXPECT_EQ(signal->count, 0);
    idleFor(1000ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCancellation(state->error));
    EXPECT_EQ(startTimesOf(QStringLiteral("builtin")).size(), 1u);
}

TEST_F(CaptureTest, NoFramesWithinFourSecondsTimesOut)
{
    auto state = start();
    idleFor(3900ms);
    EXPECT_FALSE(state->done);
    idleFor(1200ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCaptureError(state->error, AudioCaptureError::startupTimedOut));
    EXPECT_EQ(deviceChanged, 0);
}

TEST_F(CaptureTest, NoFramesWithinFourSecondsSwitchesToFallback)
{
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    auto state = start();
    idleFor(4500ms);
    EXPECT_FALSE(state->done);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(system.lastGraph()->uid, QStringLiteral("builtin"));
    feedFor(100ms);
    ASSERT_TRUE(state->done);
    EXPECT_FALSE(state->error);
}

TEST_F(CaptureTest, StallsRestartThreeTimesThenTheFourthEndsWithNoInputDevice)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    feedFor(200ms);
    ASSERT_TRUE(state->done);
    ASSERT_FALSE(state->error);
    for (int stall = 1; stall <= 3; ++stall) {
        const auto before = system.graphs.size();
        idleFor(4000ms); // no audio: a restart about 3 s later
        EXPECT_GT(system.graphs.size(), before) << "stall " << stall;
        feedFor(200ms);
        EXPECT_TRUE(capture->isCapturing()) << "stall " << stall;
    }
    idleFor(4000ms);
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_EQ(deviceChanged, 1);
    ASSERT_GE(readiness.size(), 2u);
    EXPECT_FALSE(readiness.back());
    // The audio recorded so far stays with the capture for the stop.
    const auto signal = detach(session);
    ASSERT_TRUE(signal);
    EXPECT_GT(signal->count, 10000); // four stretches of 200 ms
}

TEST_F(CaptureTest, StallsMoreThanThirtySecondsApartNeverCountTogether)
{
    auto state = start();
    feedFor(200ms);
    ASSERT_TRUE(state->done);
    for (int stall = 1; stall <= 5; ++stall) {
        idleFor(4000ms);
        feedFor(12000ms);
    }
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(deviceChanged, 0);
}

TEST_F(CaptureTest, FinalDrainKeepsSlotsUpToTheExactCutHostTime)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    feedFor(100ms, 0.0f);
    ASSERT_TRUE(state->done);
    auto graph = system.lastGraph();
    const CaptureSignal before = capture->worker()->signal();
    const auto now = static_cast<std::uint64_t>(clock.uptimeNow().count());
    // Not drained live: the cut comes before the next tick.
    graph->feed(480, 0.0f, 0, now - 1000);
    graph->feed(480, 0.3f, 0, now);     // exactly at the cut: kept
    graph->feed(480, 0.9f, 0, now + 1); // after the cut: dropped
    const auto signal = detach(session);
    ASSERT_TRUE(signal);

    // With the stream flushed at the cut, 100 ms of earlier audio plus two kept slots of
    // 480 frames at 48 kHz give exactly 1600 + 320 samples; the third slot would add 160.
    EXPECT_EQ(signal->count, 1600 + 320);
    ASSERT_TRUE(signal->firstSignal);
    // Only the slot at the cut carries signal.
    EXPECT_GE(*signal->firstSignal, before.count);
}

TEST_F(CaptureTest, AudioStampedAheadOfTimeIsTakenOnlyWhenDue)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    feedFor(100ms, 0.0f);
    ASSERT_TRUE(state->done);
    const auto before = capture->worker()->signal().count;
    const auto now = static_cast<std::uint64_t>(clock.uptimeNow().count());
    // A source that renders ahead: half a second of audio stamped over the next 500 ms.
    for (int i = 0; i < 50; ++i)
        system.lastGraph()->feed(480, 0.1f, 0, now + static_cast<std::uint64_t>(i) * 10000000ull);
    idleFor(200ms);
    const auto mid = capture->worker()->signal().count - before;
    EXPECT_NEAR(static_cast<double>(mid), 200 * 16.0, 320.0);
    const auto signal = detach(session); // the rest lies after the cut
    ASSERT_TRUE(signal);
    // Due slots up to the cut, plus what the resampler still held.
    EXPECT_NEAR(static_cast<double>(signal->count - before), 210 * 16.0, 640.0);
    EXPECT_LT(signal->count - before, 300 * 16);
}

TEST_F(CaptureTest, StopBeforeReadinessCancelsTheStart)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    capture->stop(session);
    pump(0ms);
    pump(0ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCancellation(state->error));
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_FALSE(capture->worker()->boundLease());
    EXPECT_FALSE(detach(session));
}

TEST_F(CaptureTest, SecondStartWhileFirstWaitsFailsWithUserCancelled)
{
    auto first = start();
    auto second = start();
    ASSERT_TRUE(second->done);
    EXPECT_TRUE(errorIs<AudioNativeError>(second->error, [](const AudioNativeError &e) {
        return e.isFileError(FileErrorCode::userCancelled);
    }));
    feedFor(50ms);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->error);
}

TEST_F(CaptureTest, StartTimesOutAfterFifteenSecondsWithoutReadiness)
{
    // The graph starts but the lease never becomes ready: frames are not taken because the
    // device keeps failing to deliver before the health deadline gives up... use a device
    // whose health check never runs: a capture that restarts forever is not possible, so the
    // fifteen-second job is exercised directly on the driver.
    auto driver = std::make_shared<CaptureSerialDriver>(clock, false);
    bool abandoned = false;
    bool started = false;
    std::exception_ptr error;
    bool done = false;
    auto task = [&]() -> QCoro::Task<> {
        try {
            co_await driver->startAndWait(
                QUuid::createUuid(), 15s,
                [] { return std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)); },
                [&](std::shared_ptr<CaptureLease>) { started = true; }, [&](QUuid) { abandoned = true; });
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = task();
    clock.advance(14s);
    EXPECT_TRUE(started);
    EXPECT_FALSE(done);
    clock.advance(2s);
    EXPECT_TRUE(done);
    EXPECT_TRUE(abandoned);
    EXPECT_TRUE(isCaptureError(error, AudioCaptureError::startupTimedOut));
}

TEST_F(CaptureTest, CancelledCallerClosesTheLeaseAndAbandons)
{
    CancellationSource source;
    auto state = std::make_shared<StartState>();
    m_tasks.push_back(runStart(*capture, QUuid::createUuid(), state, source.token()));
    pump(0ms);
    source.cancel();
    pump(0ms);
    pump(0ms);
    ASSERT_TRUE(state->done);
    EXPECT_TRUE(isCancellation(state->error));
    EXPECT_FALSE(capture->worker()->boundLease());
}

TEST_F(CaptureTest, LevelReportOfAnEarlierGenerationIsIgnored)
{
    auto state = start();
    feedFor(200ms, 0.5f);
    ASSERT_TRUE(state->done);
    const float level = capture->currentLevel();
    EXPECT_GT(level, 0.0f);
    auto lease = capture->worker()->boundLease();
    capture->worker()->onLevel(lease, QUuid::createUuid(), 0.01f);
    pump(0ms);
    EXPECT_EQ(capture->currentLevel(), level);
}

TEST_F(CaptureTest, ZerosOnlyGiveCountWithoutFirstSignal)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    feedFor(500ms, 0.0f);
    ASSERT_TRUE(state->done);
    EXPECT_EQ(capture->currentLevel(), 0.0f);
    const auto signal = detach(session);
    ASSERT_TRUE(signal);
    EXPECT_GT(signal->count, 7000);
    EXPECT_FALSE(signal->firstSignal);
}

TEST_F(CaptureTest, CancelledUnreadyConfigurationIsKeptForTenSeconds)
{
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    capture->stop(session);
    pump(0ms);
    pump(0ms);
    EXPECT_TRUE(capture->worker()->hasGraph());
    const auto graphs = system.graphs.size();
    idleFor(9000ms);
    EXPECT_TRUE(capture->worker()->hasGraph());
    idleFor(1100ms);
    EXPECT_FALSE(capture->worker()->hasGraph());
    EXPECT_EQ(system.graphs.size(), graphs);
}

TEST_F(CaptureTest, NewBeginWithinTenSecondsReusesTheCancelledConfiguration)
{
    const QUuid first = QUuid::createUuid();
    start(first);
    capture->stop(first);
    pump(0ms);
    pump(0ms);
    const auto graphs = system.graphs.size();
    idleFor(2000ms);
    auto state = start();
    feedFor(50ms);
    ASSERT_TRUE(state->done);
    EXPECT_EQ(system.graphs.size(), graphs);
    feedFor(10000ms); // the old ticket must not tear down the running capture
    EXPECT_TRUE(capture->worker()->hasGraph());
}

TEST_F(CaptureTest, PreferenceChangeWhileIdleRebuildsAndSameValueDoesNothing)
{
    capture->prepare();
    pump(0ms);
    ASSERT_EQ(system.graphs.size(), 1u);
    capture->prepare();
    pump(0ms);
    EXPECT_EQ(system.graphs.size(), 1u); // reused
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    EXPECT_EQ(system.graphs.size(), 2u);
    EXPECT_EQ(system.lastGraph()->uid, QStringLiteral("usb"));
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    EXPECT_EQ(system.graphs.size(), 2u);
    system.rate = 44100; // nominal rate moved away from the graph's 48 kHz
    capture->prepare();
    pump(0ms);
    EXPECT_EQ(system.graphs.size(), 3u);
}

TEST_F(CaptureTest, UnpluggedDeviceDuringCaptureRestartsOnFallbackAndAnnouncesItOnce)
{
    capture->setPreferredInputDevice(QStringLiteral("usb"));
    pump(0ms);
    auto state = start();
    feedFor(100ms);
    ASSERT_TRUE(state->done);
    system.devices.erase(system.devices.begin() + 1); // the USB microphone goes away
    ASSERT_TRUE(system.systemHandler);
    system.systemHandler();
    feedFor(200ms);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(system.lastGraph()->uid, QStringLiteral("builtin"));
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(readiness, (std::vector<bool>{true, false, true}));
}

TEST_F(CaptureTest, RenderErrorRestartsOncePerGeneration)
{
    auto state = start();
    feedFor(100ms);
    ASSERT_TRUE(state->done);
    const auto graphs = system.graphs.size();
    AudioInputRingRecordStatus(system.lastGraph()->ring->pointer(), -50);
    feedFor(100ms);
    EXPECT_EQ(system.graphs.size(), graphs + 1);
    feedFor(500ms);
    EXPECT_EQ(system.graphs.size(), graphs + 1);
    EXPECT_TRUE(capture->isCapturing());
}

TEST_F(CaptureTest, LiveChannelIsRememberedPerDeviceForTheNextCapture)
{
    system.channels = 2;
    const QUuid session = QUuid::createUuid();
    auto state = start(session);
    for (int i = 0; i < 30; ++i) {
        system.lastGraph()->feed(480, 0.2f, 1);
        clock.advance(10ms);
    }
    ASSERT_TRUE(state->done);
    detach(session);
    EXPECT_EQ(capture->worker()->voiceChannel(QStringLiteral("builtin")), 1u);
    auto next = start();
    ASSERT_TRUE(system.lastGraph()->ring);
    EXPECT_EQ(AudioInputRingLiveChannel(system.lastGraph()->ring->pointer()), 1u);
}

} // namespace
