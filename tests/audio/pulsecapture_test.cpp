// Capture through the test desktop's PulseAudio daemon: a sine source, the silent monitor of
// the null sink, a source that goes away mid-capture and a four-channel source whose voice
// is on one channel only. Modules a test loads are unloaded again.

#include "async.h"
#include "audiocapture.h"
#include "capturejournal.h"
#include "captureworker.h"
#include "clock.h"
#include "coroutinetest.h"
#include "pulseaudio.h"
#include "qtaudioinputgraph.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::optional<AudioDeviceID> sourceIndex(const QString &name)
{
    for (const auto &s : PulseContext::shared().sources()) {
        if (s.name == name)
            return s.index;
    }
    return std::nullopt;
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseContext::shared().ensureConnected())
            GTEST_SKIP() << "no PulseAudio server";
    }
    void TearDown() override
    {
        if (player) {
            player->kill();
            player->waitForFinished(3000);
        }
        for (const auto &module : modules)
            pactl({QStringLiteral("unload-module"), module});
    }
    QString loadModule(const QStringList &args)
    {
        const QString index = pactl(QStringList{QStringLiteral("load-module")} + args);
        if (!index.isEmpty())
            modules.push_back(index);
        return index;
    }
    /// Waits until the server lists the source.
    void waitForSource(const QString &name)
    {
        QElapsedTimer waited;
        waited.start();
        while (!sourceIndex(name) && waited.elapsed() < 10000)
            QThread::msleep(20); // asked again: each question is a run of pactl
        ASSERT_TRUE(sourceIndex(name)) << qPrintable(name) << " never listed";
    }

    struct Outcome {
        std::optional<CaptureSignal> signal;
        std::optional<QByteArray> wav;
        std::vector<bool> readiness;
        std::exception_ptr error;
        double recordedSeconds = 0; // from the completed start to the stop, as it really went
        double sinceStartCall = 0;  // from the start call until the stop has completed
    };

    /// Records `duration` from the chosen input into a journal and answers what came out.
    Outcome record(std::optional<QString> preferred, std::chrono::milliseconds duration,
                   std::function<void()> midway = {})
    {
        Outcome outcome;
        AudioCapture capture;
        capture.onReadinessChanged = [&](QUuid, bool ready) { outcome.readiness.push_back(ready); };
        capture.setPreferredInputDevice(preferred);
        const QUuid session = QUuid::createUuid();
        auto journal = CaptureJournal::begin(QUuid::createUuid().toString(QUuid::WithoutBraces), session.toString(),
                                                QStringLiteral("ru"), std::nullopt, std::nullopt,
                                                QStringLiteral("cloud"), 60, std::nullopt, dir.path());
        auto body = [&](AudioCapture &c) -> QCoro::Task<> {
            QElapsedTimer total;
            total.start();
            try {
                co_await c.start(journal, session);
            } catch (...) {
                outcome.error = std::current_exception();
                co_return;
            }
            QElapsedTimer elapsed;
            elapsed.start();
            if (midway) {
                co_await sleepFor(Clock::system(), duration / 2);
                midway();
                co_await sleepFor(Clock::system(), duration / 2);
            } else {
                co_await sleepFor(Clock::system(), duration);
            }
            outcome.recordedSeconds = elapsed.nsecsElapsed() / 1e9;
            outcome.signal = co_await c.stopAndDetach(session);
            // The stop drains what arrived while it ran, so the bound is taken once it is done.
            outcome.sinceStartCall = total.nsecsElapsed() / 1e9;
        };
        test::runTask(body(capture), 30s);
        outcome.wav = journal->finish(false, true);
        journal->discard();
        lastWorker = capture.worker();
        return outcome;
    }

    QTemporaryDir dir;
    std::vector<QString> modules;
    std::unique_ptr<QProcess> player;
    std::shared_ptr<AudioCaptureWorker> lastWorker;
};

TEST_F(PulseCaptureTest, SineSourceForTwoSecondsGivesAboutSixtyFourThousandBytes)
{
    waitForSource(QStringLiteral("vesko_sine"));
    const auto outcome = record(QStringLiteral("vesko_sine"), 2000ms);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.signal);
    ASSERT_TRUE(outcome.wav);
    const auto pcmBytes = outcome.wav->size() - 44;
    // About 64,000 bytes for 2 s: 32,000 bytes a second of the span the recording really had (a
    // late stop on a busy machine makes it longer than the 2 s asked for). The test daemon's
    // sources deliver in blocks of their fixed two-second latency, stamped on the stream's own
    // clock, so the count follows the span that really passed within a tenth of a second or so.
    EXPECT_GE(static_cast<double>(pcmBytes), outcome.recordedSeconds * 32000.0 - 3200.0);
    // The stream runs from inside the start, which on a busy machine takes a while of its own,
    // and a source may hand over up to about 0.4 s ahead of the wall clock under load.
    EXPECT_LE(static_cast<double>(pcmBytes), outcome.sinceStartCall * 32000.0 + 12800.0);
    EXPECT_EQ(pcmBytes, outcome.signal->count * 2);
    ASSERT_TRUE(outcome.signal->firstSignal);
    EXPECT_LT(*outcome.signal->firstSignal, 1600); // within the first 0.1 s
    EXPECT_EQ(outcome.readiness.front(), true);
}

TEST_F(PulseCaptureTest, SilentMonitorGivesTheNoSignalPath)
{
    waitForSource(QStringLiteral("vesko_speaker.monitor"));
    const auto outcome = record(QStringLiteral("vesko_speaker.monitor"), 1000ms);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.signal);
    EXPECT_GT(outcome.signal->count, 8000);
    EXPECT_FALSE(outcome.signal->firstSignal);
}

TEST_F(PulseCaptureTest, SourceUnloadedMidCaptureRestartsOnTheNewDefault)
{
    const QString module = loadModule({QStringLiteral("module-sine-source"), QStringLiteral("source_name=vesko_gone"),
                                       QStringLiteral("frequency=300"), QStringLiteral("rate=44100")});
    ASSERT_FALSE(module.isEmpty());
    waitForSource(QStringLiteral("vesko_gone"));
    pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_gone")});
    const auto outcome = record(QString::fromLatin1(kSystemDefaultInputUID), 3000ms, [&] {
        pactl({QStringLiteral("unload-module"), module});
        std::erase(modules, module);
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_sine")});
    });
    pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_speaker.monitor")});
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.signal);
    // Ready, lost with the source, ready again on the new default input.
    ASSERT_GE(outcome.readiness.size(), 3u);
    EXPECT_TRUE(outcome.readiness.front());
    EXPECT_FALSE(outcome.readiness[1]);
    EXPECT_TRUE(outcome.readiness.back());
    EXPECT_GT(outcome.signal->count, 16000 * 2);
}

/// A four-channel WAV whose channel 2 alone carries a tone.
QByteArray quadWav(double seconds)
{
    const int rate = 48000;
    const int frames = static_cast<int>(seconds * rate);
    QByteArray pcm(frames * 4 * 2, '\0');
    auto *p = reinterpret_cast<std::int16_t *>(pcm.data());
    for (int j = 0; j < frames; ++j)
        p[j * 4 + 2] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * j / rate));
    QByteArray h(44, '\0');
    auto put32 = [&](int at, std::uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
    auto put16 = [&](int at, std::uint16_t v) { std::memcpy(h.data() + at, &v, 2); };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, 36 + pcm.size());
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 4);
    put32(24, rate);
    put32(28, rate * 8);
    put16(32, 8);
    put16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, pcm.size());
    return h + pcm;
}

TEST_F(PulseCaptureTest, FourChannelSourceWithVoiceOnChannelTwoSwitchesTheLiveChannel)
{
    const QString map = QStringLiteral("aux0,aux1,aux2,aux3");
    ASSERT_FALSE(loadModule({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_quad"),
                             QStringLiteral("channels=4"), QStringLiteral("channel_map=") + map,
                             QStringLiteral("rate=48000")})
                     .isEmpty());
    waitForSource(QStringLiteral("vesko_quad.monitor"));
    // A monitor is offered only as the default source: record through a remapped source.
    ASSERT_FALSE(loadModule({QStringLiteral("module-remap-source"), QStringLiteral("master=vesko_quad.monitor"),
                             QStringLiteral("source_name=vesko_quad_in"), QStringLiteral("channels=4"),
                             QStringLiteral("channel_map=") + map, QStringLiteral("master_channel_map=") + map,
                             QStringLiteral("remix=no")})
                     .isEmpty());
    waitForSource(QStringLiteral("vesko_quad_in"));
    const QString wav = dir.filePath(QStringLiteral("quad.wav"));
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(quadWav(6.0));
    }
    player = std::make_unique<QProcess>();
    player->start(QStringLiteral("paplay"), {QStringLiteral("--device=vesko_quad"),
                                              QStringLiteral("--channel-map=") + map, wav});
    ASSERT_TRUE(player->waitForStarted(5000));
    // Recorded once the server plays the file into the sink: it lists the player's stream there.
    const auto playing = [] {
        const QStringList sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split(u'\n');
        const auto sink = std::find_if(sinks.begin(), sinks.end(), [](const QString &l) { return l.section(u'\t', 1, 1) == u"vesko_quad"; });
        if (sink == sinks.end())
            return false;
        const QString index = sink->section(u'\t', 0, 0);
        const QStringList inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).split(u'\n');
        return std::any_of(inputs.begin(), inputs.end(), [&](const QString &l) { return l.section(u'\t', 1, 1) == index; });
    };
    ASSERT_TRUE(vesko::test::spinUntil(playing)) << "the player's stream never reached the sink";
    const auto outcome = record(QStringLiteral("vesko_quad_in"), 2000ms);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.signal);
    ASSERT_TRUE(outcome.signal->firstSignal);
    ASSERT_TRUE(lastWorker);
    EXPECT_EQ(lastWorker->voiceChannel(QStringLiteral("vesko_quad_in")), 2u);
}

// A source that hands over a second of old audio as the stream opens (a pipe whose buffer
// held it): the old audio is not the dictation's, and the dictation still ends where the stop
// was asked, by the audio's own time line, with every block said before it.
TEST_F(PulseCaptureTest, ABacklogHandedOverAtTheStartIsLeftOutAndCostsNothingAtTheEnd)
{
    const QString fifo = dir.filePath(QStringLiteral("source.fifo"));
    ASSERT_FALSE(loadModule({QStringLiteral("module-pipe-source"), QStringLiteral("source_name=vesko_pipe"),
                             QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                             QStringLiteral("channels=1")})
                     .isEmpty());
    waitForSource(QStringLiteral("vesko_pipe"));
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const auto writeAll = [fd](const std::vector<std::int16_t> &block) {
        const char *p = reinterpret_cast<const char *>(block.data());
        std::size_t left = block.size() * 2;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n > 0) {
                p += n;
                left -= std::size_t(n);
            } else {
                QThread::usleep(500);
            }
        }
    };
    // The old second, loud, as the buffer holds it before anyone records.
    writeAll(std::vector<std::int16_t>(16000, 20000));
    // The words as they are said: 10 ms blocks, each with its own number in its samples.
    const auto blockValue = [](int n) { return std::int16_t(1000 + 8 * n); };
    std::atomic<bool> speaking{true};
    std::mutex said;
    std::vector<std::pair<int, std::uint64_t>> writtenAt; // block, host time written
    std::thread mouth([&] {
        const std::uint64_t from = AudioInputHostTimeNow();
        for (int n = 0; speaking && n < 1500; ++n) {
            while (AudioInputHostTimeNow() < from + std::uint64_t(n) * 10'000'000)
                QThread::usleep(500);
            std::lock_guard guard(said);
            writeAll(std::vector<std::int16_t>(160, blockValue(n)));
            writtenAt.emplace_back(n, AudioInputHostTimeNow());
        }
    });
    AudioCapture capture;
    capture.setPreferredInputDevice(QStringLiteral("vesko_pipe"));
    const QUuid session = QUuid::createUuid();
    auto journal = CaptureJournal::begin(QUuid::createUuid().toString(QUuid::WithoutBraces), session.toString(), QStringLiteral("ru"),
                                         std::nullopt, std::nullopt, QStringLiteral("cloud"), 60, std::nullopt, dir.path());
    std::uint64_t stoppedAt = 0;
    int unreadAtStop = 0;
    std::exception_ptr error;
    auto body = [&](AudioCapture &c) -> QCoro::Task<> {
        try {
            co_await c.start(journal, session);
        } catch (...) {
            error = std::current_exception();
            co_return;
        }
        co_await sleepFor(Clock::system(), 1500ms);
        {
            // What the pipe still holds the server has not read: its time line starts when it
            // does, as a microphone's starts when the sound is captured.
            std::lock_guard guard(said);
            stoppedAt = AudioInputHostTimeNow();
            ::ioctl(fd, FIONREAD, &unreadAtStop);
        }
        co_await c.stopAndDetach(session);
    };
    test::runTask(body(capture), 30s);
    speaking = false;
    mouth.join();
    ::close(fd);
    ASSERT_FALSE(error);
    const auto wav = journal->finish(false, true);
    journal->discard();
    ASSERT_TRUE(wav);
    const auto *samples = reinterpret_cast<const std::int16_t *>(wav->constData() + 44);
    const qsizetype count = (wav->size() - 44) / 2;
    ASSERT_GT(count, 8000);
    EXPECT_LT(*std::max_element(samples, samples + count), 15000) << "the old audio is in the dictation";
    // The last block in the recording is the last one said before the stop.
    std::vector<std::int16_t> tail(samples + count - 40, samples + count);
    std::nth_element(tail.begin(), tail.begin() + 20, tail.end());
    const int last = int(std::lround((tail[20] + 1 - 1000) / 8.0));
    int lastBeforeStop = -1;
    {
        std::lock_guard guard(said);
        for (const auto &[n, at] : writtenAt)
            if (at <= stoppedAt)
                lastBeforeStop = n;
    }
    ASSERT_GE(lastBeforeStop, 100);
    // A loaded machine's server reads the pipe late; the blocks it had not read at the stop
    // were not yet heard.
    const int unheard = (unreadAtStop + 319) / 320;
    const int lastHeard = lastBeforeStop - unheard;
    EXPECT_GE(last, lastHeard - 3) << "lost " << (lastHeard - last) * 10 << " ms at the end (" << unheard
                                   << " blocks still in the pipe at the stop)";
    EXPECT_LE(last, lastBeforeStop + 3);
}

TEST_F(PulseCaptureTest, QtAudioSourceGraphDeliversTheSineIntoItsRing)
{
    waitForSource(QStringLiteral("vesko_sine"));
    const auto index = sourceIndex(QStringLiteral("vesko_sine"));
    std::vector<QString> stages;
    std::unique_ptr<QtAudioInputGraph> graph;
    try {
        graph = std::make_unique<QtAudioInputGraph>(*index, QStringLiteral("vesko_sine"),
                                                       [&](const QString &stage, double) { stages.push_back(stage); });
    } catch (const AudioCaptureError &) {
        GTEST_SKIP() << "Qt Multimedia lists no such input here";
    }
    EXPECT_EQ(graph->backend(), QStringLiteral("qtaudiosource"));
    EXPECT_EQ(stages, (std::vector<QString>{QStringLiteral("engine-create"), QStringLiteral("input-node-create")}));
    const auto format = graph->outputFormat();
    EXPECT_GT(format.sampleRate, 0);
    auto ring = graph->start(0, [] { return true; });
    ASSERT_TRUE(ring);
    std::uint64_t frames = 0;
    std::vector<float> buffer(512);
    bool heard = false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && frames < format.sampleRate / 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        double rate = 0;
        std::uint64_t host = 0;
        while (const auto n = AudioInputRingRead(ring->pointer(), buffer.data(), 512, &rate, &host)) {
            frames += n;
            for (std::uint32_t i = 0; i < n; ++i)
                heard = heard || std::abs(buffer[i]) > 0.01f;
        }
    }
    EXPECT_GE(frames, static_cast<std::uint64_t>(format.sampleRate / 2));
    EXPECT_TRUE(heard);
    EXPECT_TRUE(graph->stop());
    EXPECT_FALSE(AudioInputRingIsActive(ring->pointer()));
    graph->invalidate();
    EXPECT_FALSE(graph->isUsable());
}

TEST_F(PulseCaptureTest, InventoryListsTheTestSourcesWithTheDefault)
{
    const auto inventory = AudioCapture::currentInventory();
    const auto *sine = [&]() -> const AudioInputDevice * {
        for (const auto &d : inventory.devices)
            if (d.uid == QLatin1String("vesko_sine"))
                return &d;
        return nullptr;
    }();
    ASSERT_TRUE(sine);
    EXPECT_TRUE(sine->isVirtual);
    ASSERT_TRUE(inventory.systemDefaultID);
    const auto *def = AudioInputInventory::device(inventory.devices, inventory.systemDefaultID);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->uid, QStringLiteral("vesko_speaker.monitor"));
}

// The test desktop's default sink is the speaker and its default source the speaker's monitor:
// a lookup that mixed up the two would give the call track the microphone or the reverse.
TEST_F(PulseCaptureTest, TheServersDefaultsAreLookedUpByDirection)
{
    const std::pair<PulseDirection, const char *> cases[] = {
        {PulseDirection::sink, "vesko_speaker"},
        {PulseDirection::source, "vesko_speaker.monitor"},
    };
    for (const auto &[direction, expected] : cases)
        EXPECT_EQ(PulseContext::shared().defaultDeviceName(direction), QString::fromLatin1(expected)) << expected;
}

TEST_F(PulseCaptureTest, MonitorsOfOutputsAreNotOfferedAsMicrophones)
{
    ASSERT_FALSE(loadModule({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_headphones")}).isEmpty());
    waitForSource(QStringLiteral("vesko_headphones.monitor"));
    const auto inventory = AudioCapture::currentInventory();
    QStringList uids;
    for (const auto &d : inventory.devices)
        uids << d.uid;
    EXPECT_FALSE(uids.contains(QStringLiteral("vesko_headphones.monitor"))) << qPrintable(uids.join(u' '));
    EXPECT_TRUE(uids.contains(QStringLiteral("vesko_sine"))) << qPrintable(uids.join(u' '));
    // The default source stays, even when it is a monitor: the user chose it.
    EXPECT_TRUE(uids.contains(QStringLiteral("vesko_speaker.monitor"))) << qPrintable(uids.join(u' '));
}

TEST(PulseInputDevicesTest, MonitorsAreLeftOutUnlessTheyAreTheDefaultSource)
{
    const auto source = [](const char *name, std::uint32_t channels, bool monitor) {
        PulseSourceInfo s;
        s.name = QString::fromLatin1(name);
        s.channels = channels;
        s.isMonitor = monitor;
        s.transport = monitor ? AudioTransport::virtualDevice : AudioTransport::usb;
        return s;
    };
    const std::vector<PulseSourceInfo> sources = {source("usb_mic", 1, false), source("speakers.monitor", 2, true),
                                                  source("hdmi.monitor", 2, true), source("", 1, false),
                                                  source("silent", 0, false)};
    const struct {
        std::optional<QString> defaultSource;
        QStringList listed;
    } cases[] = {
        {std::nullopt, {QStringLiteral("usb_mic")}},
        {QStringLiteral("usb_mic"), {QStringLiteral("usb_mic")}},
        {QStringLiteral("hdmi.monitor"), {QStringLiteral("usb_mic"), QStringLiteral("hdmi.monitor")}},
        {QStringLiteral("gone"), {QStringLiteral("usb_mic")}},
    };
    for (const auto &c : cases) {
        QStringList listed;
        for (const auto &d : pulseInputDevices(sources, c.defaultSource))
            listed << d.uid;
        EXPECT_EQ(listed, c.listed) << qPrintable(c.defaultSource.value_or(QStringLiteral("(none)")));
    }
}

// The default input of dictation, of the conversation recorder's microphone and of its device
// facts: the source the server names, by its index, whatever it is (a monitor the user chose
// too); nothing when the server names none or one that is not listed.
TEST(PulseInputDevicesTest, TheDefaultInputIsTheNamedSource)
{
    const auto source = [](std::uint32_t index, const char *name, bool monitor) {
        PulseSourceInfo s;
        s.index = index;
        s.name = QString::fromLatin1(name);
        s.channels = 1;
        s.isMonitor = monitor;
        return s;
    };
    const std::vector<PulseSourceInfo> sources = {source(3, "usb_mic", false), source(7, "speakers.monitor", true),
                                                  source(9, "usb_mic", false)};
    const struct {
        std::optional<QString> defaultSource;
        std::optional<AudioDeviceID> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("usb_mic"), 3},
        {QStringLiteral("speakers.monitor"), 7},
        {QStringLiteral("USB_MIC"), std::nullopt},
        {QStringLiteral("gone"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pulseDefaultInput(sources, c.defaultSource), c.expected) << qPrintable(c.defaultSource.value_or(QStringLiteral("(none)")));
    EXPECT_EQ(pulseDefaultInput({}, QStringLiteral("usb_mic")), std::nullopt);
}

// Only losing an established connection tells the observers that the inputs changed: were a
// failed attempt reported too, the capture worker would read the inventory again on each
// report, fail again and report again, without end, for as long as no server answers.
TEST(PulseContextTest, AttemptsThatReachNoServerReportNoChange)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    const bool hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    QTemporaryDir nowhere;
    qputenv("PULSE_SERVER", ("unix:" + nowhere.path() + "/native").toUtf8());
    {
        PulseContext context;
        std::atomic<int> reports{0};
        context.addObserver([&reports] { ++reports; });
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(context.sources().empty());
            EXPECT_FALSE(context.defaultDeviceName(PulseDirection::source));
            EXPECT_FALSE(context.ensureConnected());
        }
        EXPECT_EQ(reports.load(), 0);
    }
    if (hadServer)
        qputenv("PULSE_SERVER", saved);
    else
        qunsetenv("PULSE_SERVER");
}

// The capture worker lets go of itself once its observer is removed: a report the main loop
// is delivering at that moment must be over by then, or it reaches a worker that is gone.
TEST(PulseContextTest, RemovingAnObserverWaitsForTheReportInFlight)
{
    PulseContext context;
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, removing = false;
    std::vector<std::string> order;
    const auto id = context.addObserver([&] {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return removing; });
        guard.unlock();
        QThread::msleep(50); // a handler still busy when the removal begins
        guard.lock();
        order.push_back("report over");
    });
    // A report as the main loop delivers it: with the loop's lock held.
    std::thread loop([&] {
        pa_threaded_mainloop_lock(context.mainloop());
        context.notifyObservers();
        pa_threaded_mainloop_unlock(context.mainloop());
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
        removing = true;
        changed.notify_all();
    }
    context.removeObserver(id);
    {
        std::lock_guard guard(lock);
        order.push_back("removed");
    }
    loop.join();
    EXPECT_EQ(order, (std::vector<std::string>{"report over", "removed"}));
    // And none after it.
    pa_threaded_mainloop_lock(context.mainloop());
    context.notifyObservers();
    pa_threaded_mainloop_unlock(context.mainloop());
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(PulseCaptureTest, LosingTheServerConnectionIsReportedOnce)
{
    PulseContext context;
    std::atomic<int> reports{0};
    context.addObserver([&reports] { ++reports; });
    ASSERT_TRUE(context.ensureConnected());
    std::uint32_t index = PA_INVALID_INDEX;
    {
        pa_threaded_mainloop_lock(context.mainloop());
        index = pa_context_get_index(context.context());
        pa_threaded_mainloop_unlock(context.mainloop());
    }
    ASSERT_NE(index, PA_INVALID_INDEX);
    // The server drops the client, as when it goes away; asked over the shared connection.
    {
        PulseContext &shared = PulseContext::shared();
        ASSERT_TRUE(shared.ensureConnected());
        pa_threaded_mainloop_lock(shared.mainloop());
        pa_operation *op = pa_context_kill_client(
            shared.context(), index, [](pa_context *, int, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            shared.mainloop());
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(shared.mainloop());
        if (op)
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(shared.mainloop());
    }
    QElapsedTimer waited;
    waited.start();
    while (reports.load() == 0 && waited.elapsed() < 10000)
        QThread::msleep(20); // the report comes from the context's own thread
    EXPECT_EQ(reports.load(), 1) << "the lost connection was not reported once";
    // Reconnecting works and a second read reports nothing new.
    EXPECT_FALSE(context.sources().empty());
    EXPECT_EQ(reports.load(), 1);
}

} // namespace
