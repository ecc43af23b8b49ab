// The recorder on the test desktop's sound server: a null sink "vesko_mic" with a remap source
// over its monitor is the microphone, the default sink "vesko_speaker" the call side. Speech
// (espeak-ng) goes into the microphone and a 1 kHz tone (sox) into the speaker; the chunk files
// must hold each on its own track, the mix sample for sample, and echo cancellation must take
// the tone out of the microphone when the speaker leaks into it. A recording program whose
// desktop entry is Telegram's is a call the detector offers and follows to its end.
#include "calldetectorservice.h"
#include "capturestarter.h"
#include "virtualclock.h"

#include <conversations/processing/conversationcapturecontrol.h>
#include "conversationrecorder.h"
#include "coroutinetest.h"
#include "pulsecapture.h"
#include "testenvironment.h"

#include <audio/pulseaudio.h>
#include <support/clock.h>
#include <support/typedsettings.h>
#include <conversations/records/conversationaudio.h>

#include <QDir>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <unistd.h>

using namespace vesko;
using namespace vesko::test;
using json::Json;
using namespace std::chrono_literals;

namespace {

QString runPactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// Power of `frequency` in `samples` (16 kHz) relative to a full-scale sine, in dB.
double toneLevel(const std::vector<float> &samples, double frequency)
{
    if (samples.empty())
        return -200;
    const double w = 2 * std::numbers::pi * frequency / 16000.0;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(w * double(i));
        im -= samples[i] * std::sin(w * double(i));
    }
    const double amplitude = 2 * std::sqrt(re * re + im * im) / double(samples.size());
    return 20 * std::log10(std::max(amplitude, 1e-10));
}

/// The share of 20 ms blocks of `samples` (16 kHz) in which more than `limit` (an RMS) is left
/// once the tone of `frequency` is taken out of the block on its own. Speech beside the tone
/// fills many blocks; a block whose samples were dropped under load (its phase jumps inside it)
/// is one of a few, so a handful of them cannot fail a track that holds the tone alone.
double shareOfBlocksBesideTone(const std::vector<float> &samples, double frequency, double limit)
{
    constexpr std::size_t block = 320; // a whole number of periods of 1 kHz
    const double w = 2 * std::numbers::pi * frequency / 16000.0;
    std::size_t blocks = 0, loud = 0;
    for (std::size_t at = 0; at + block <= samples.size(); at += block) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < block; ++i) {
            re += samples[at + i] * std::cos(w * double(i));
            im += samples[at + i] * std::sin(w * double(i));
        }
        re *= 2.0 / block;
        im *= 2.0 / block;
        double left = 0;
        for (std::size_t i = 0; i < block; ++i) {
            const double rest = samples[at + i] - re * std::cos(w * double(i)) - im * std::sin(w * double(i));
            left += rest * rest;
        }
        ++blocks;
        if (std::sqrt(left / double(block)) > limit)
            ++loud;
    }
    return blocks ? double(loud) / double(blocks) : 1;
}

/// The median over 20 ms blocks of the tone's level (dB against full scale): a few blocks
/// where samples were dropped or paired with silence under load do not move it.
double medianToneLevel(const std::vector<float> &samples, double frequency)
{
    std::vector<double> levels;
    for (std::size_t at = 0; at + 320 <= samples.size(); at += 320)
        levels.push_back(toneLevel(std::vector<float>(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + 320)), frequency));
    if (levels.empty())
        return -200;
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

double rmsOf(const std::vector<float> &samples)
{
    double sum = 0;
    for (float x : samples)
        sum += double(x) * x;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Not an isolated test: the sound server is found through the session's runtime folder.
class CaptureDesktop : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/conversation");
    QString speech = dir.path() + QStringLiteral("/speech.wav");
    QString tone = dir.path() + QStringLiteral("/tone.wav");
    std::vector<QString> modules;
    std::vector<std::unique_ptr<QProcess>> players;

    void SetUp() override
    {
        ASSERT_TRUE(PulseContext::shared().ensureConnected()) << "the test desktop has no sound server";
        loadModule({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_mic"),
                    QStringLiteral("sink_properties=device.description=MicSide")});
        loadModule({QStringLiteral("module-remap-source"), QStringLiteral("master=vesko_mic.monitor"),
                    QStringLiteral("source_name=vesko_mic_in"), QStringLiteral("source_properties=device.description=Microphone")});
        runPactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_mic_in")});
        runPactl({QStringLiteral("set-default-sink"), QStringLiteral("vesko_speaker")});
        ASSERT_TRUE(test::spinUntil([&] { return hasSource(QStringLiteral("vesko_mic_in")); })) << "the sound server never listed the microphone";
        QDir().mkpath(folder);
        ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
                            {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), speech,
                             QStringLiteral("Здравствуйте. Это проверка записи разговора. Микрофон слышит только меня, а звонок "
                                            "звучит в колонках. Раз, два, три, четыре, пять.")}));
        ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                    QStringLiteral("2"), tone, QStringLiteral("synth"), QStringLiteral("8"),
                                                    QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                                    QStringLiteral("0.3")}));
    }

    void TearDown() override
    {
        for (auto &p : players) {
            p->kill();
            p->waitForFinished(3000);
        }
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            runPactl({QStringLiteral("unload-module"), *it});
        runPactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_speaker.monitor")});
        runPactl({QStringLiteral("set-default-sink"), QStringLiteral("vesko_speaker")});
    }

    static bool hasSource(const QString &name)
    {
        for (const auto &s : PulseContext::shared().sources()) {
            if (s.name == name)
                return true;
        }
        return false;
    }

    void loadModule(const QStringList &args)
    {
        const QString index = runPactl(QStringList{QStringLiteral("load-module")} + args);
        ASSERT_FALSE(index.isEmpty()) << qPrintable(args.join(' '));
        modules.push_back(index);
    }

    void play(const QString &file, const QString &sink)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
        ASSERT_TRUE(p->waitForStarted(5000));
        players.push_back(std::move(p));
    }

    void waitForPlayers()
    {
        for (auto &p : players)
            p->waitForFinished(30000);
        players.clear();
    }

    std::shared_ptr<ConversationCapturing> start(bool echoCancellation, const QString &into)
    {
        QDir().mkpath(into);
        auto log = std::make_shared<ConversationCaptureLog>(into);
        const ConversationCaptureStarter starter = ConversationCaptureControl(Clock::system(), makeConversationRecorders([echoCancellation] {
            ConversationCaptureDevices devices;
            devices.microphone = makePulseConversationMicrophone();
            devices.system = makePulseConversationAudioSystem();
            devices.callAudio = std::make_unique<CallAudioTap>(makePulseCallMonitor(), Clock::system());
            devices.echoPreference = echoCancellation;
            devices.makeEchoCanceller = [] { return makeWebRtcEchoCanceller(); };
            return devices;
        })).starter();
        logs[into] = log;
        return runTask(starter(into, log, {}), 20s);
    }

    void stop(const std::shared_ptr<ConversationCapturing> &capture)
    {
        capture->schedule([] {});
        ASSERT_TRUE(spinUntil([&] { return capture->state().sealed; }, 20s));
    }

    std::vector<Json> events(const QString &in, const std::string &kind)
    {
        logs.at(in)->flush();
        std::vector<Json> out;
        const QByteArray bytes = TestEnvironment::readFile(in + QStringLiteral("/capture-events.jsonl"));
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            Json event = Json::parse(line.toStdString());
            if (event["kind"] == kind)
                out.push_back(std::move(event));
        }
        return out;
    }

    /// The whole track, chunk after chunk.
    static std::vector<float> wholeTrack(const QString &in, const QString &name, int chunks)
    {
        std::vector<float> all;
        for (int i = 0; i < chunks; ++i) {
            const auto part = ConversationAudio::readMonoSamples(in + QLatin1Char('/') + ConversationRecorder::chunkFileName(name, i)).first;
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    std::map<QString, std::shared_ptr<ConversationCaptureLog>> logs;
};

/// The recording's samples of one track from `from` seconds on.
std::vector<float> fromSecond(const std::vector<float> &track, double from)
{
    const auto skip = std::min(track.size(), std::size_t(from * 16000));
    return std::vector<float>(track.begin() + std::ptrdiff_t(skip), track.end());
}

} // namespace

TEST_F(CaptureDesktop, SpeechOnTheMicrophoneAndTheToneOnTheCallTrack)
{
    auto capture = start(false, folder);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(spinUntil([&] { return capture->state().callAudioRunning; }, 5s));
    play(speech, QStringLiteral("vesko_mic"));
    play(tone, QStringLiteral("vesko_speaker"));
    waitForPlayers();
    stop(capture);
    const ConversationCaptureState state = capture->state();
    ASSERT_FALSE(state.error) << qPrintable(*state.error);
    ASSERT_GE(state.closed.size(), 3);
    for (const auto &clip : state.closed) {
        const auto mix = ConversationAudio::readMonoSamples(clip.url).first;
        const auto mic = ConversationAudio::readMonoSamples(folder + QLatin1Char('/') + ConversationRecorder::chunkFileName(QStringLiteral("mic"), clip.index)).first;
        const auto call = ConversationAudio::readMonoSamples(folder + QLatin1Char('/') + ConversationRecorder::chunkFileName(QStringLiteral("call"), clip.index)).first;
        ASSERT_EQ(qint64(mix.size()), clip.frames);
        ASSERT_EQ(mic.size(), mix.size());
        ASSERT_EQ(call.size(), mix.size());
        for (std::size_t i = 0; i < mix.size(); ++i)
            ASSERT_EQ(mix[i], std::clamp(mic[i] + call[i], -1.0f, 1.0f)) << "chunk " << clip.index << " sample " << i;
    }
    const int chunks = int(state.closed.size());
    const auto mic = wholeTrack(folder, QStringLiteral("mic"), chunks);
    const auto call = wholeTrack(folder, QStringLiteral("call"), chunks);
    // While both play (the tone lasts 8 s from about the start).
    const auto callWindow = std::vector<float>(call.begin() + 16000, call.begin() + std::min<std::ptrdiff_t>(call.size(), 6 * 16000));
    const auto micWindow = std::vector<float>(mic.begin() + 16000, mic.begin() + std::min<std::ptrdiff_t>(mic.size(), 6 * 16000));
    const double callTone = medianToneLevel(callWindow, 1000);
    const double micTone = toneLevel(micWindow, 1000);
    EXPECT_GT(callTone, -20.0);
    EXPECT_LT(micTone, callTone - 30.0) << "the tone reached the microphone";
    // The microphone holds the speech; the call track the tone alone (its power all at 1 kHz).
    EXPECT_GT(rmsOf(micWindow), 0.02);
    EXPECT_LT(shareOfBlocksBesideTone(callWindow, 1000, 0.1 * rmsOf(callWindow)), 0.1) << "the call track holds more than the tone";
    // The same measure over the microphone's speech shows what a leak would look like.
    EXPECT_GT(shareOfBlocksBesideTone(micWindow, 1000, 0.1 * rmsOf(callWindow)), 0.3);
    EXPECT_EQ(TestEnvironment::readFile(folder + QStringLiteral("/output.json")), QByteArray("{\"output\":\"speakers\"}"));
    EXPECT_EQ(events(folder, "capture_started").at(0)["call_audio"], true);
    EXPECT_EQ(events(folder, "call_audio_started").size(), 1u);
    EXPECT_EQ(events(folder, "devices").at(0)["input"], "Microphone");
    EXPECT_EQ(events(folder, "devices").at(0)["output_class"], "speakers");
}

TEST_F(CaptureDesktop, EchoCancellationTakesTheLeakingCallOutOfTheMicrophone)
{
    // The speaker leaks into the microphone.
    loadModule({QStringLiteral("module-loopback"), QStringLiteral("source=vesko_speaker.monitor"), QStringLiteral("sink=vesko_mic"),
                QStringLiteral("latency_msec=60")});
    double micTone[2] = {0, 0};
    for (int echo = 0; echo < 2; ++echo) {
        SCOPED_TRACE(echo ? "with echo cancellation" : "without");
        const QString into = folder + (echo ? QStringLiteral("-aec") : QStringLiteral("-plain"));
        auto capture = start(echo == 1, into);
        ASSERT_TRUE(capture);
        play(tone, QStringLiteral("vesko_speaker"));
        waitForPlayers();
        stop(capture);
        const ConversationCaptureState state = capture->state();
        ASSERT_GE(state.closed.size(), 2);
        EXPECT_EQ(events(into, "capture_started").at(0)["echo_cancellation"], echo == 1);
        // The canceller has converged after the first seconds.
        micTone[echo] = medianToneLevel(fromSecond(wholeTrack(into, QStringLiteral("mic"), int(state.closed.size())), 3.0), 1000);
    }
    EXPECT_GT(micTone[0], -30.0) << "the loopback did not leak the tone";
    EXPECT_LT(micTone[1], micTone[0] - 15.0);
}

TEST_F(CaptureDesktop, ADefaultSinkSwitchRebuildsOnceAndASuspendedSinkIsNoticed)
{
    loadModule({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_other"),
                QStringLiteral("sink_properties=device.description=Other")});
    auto capture = start(false, folder);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(spinUntil([&] { return capture->state().callAudioRunning; }, 5s));
    runPactl({QStringLiteral("set-default-sink"), QStringLiteral("vesko_other")});
    ASSERT_TRUE(spinUntil([&] { return !events(folder, "call_audio_rebuilt").empty(); }, 10s));
    // Once: no second rebuild follows the switch.
    EXPECT_FALSE(spinUntil([&] { return events(folder, "call_audio_rebuilt").size() > 1; }, 1500ms));
    auto rebuilt = events(folder, "call_audio_rebuilt");
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0]["reason"], "output_changed");
    // The output's own change is in the devices.
    ASSERT_TRUE(spinUntil([&] { return events(folder, "devices").size() >= 2; }, 5s));
    EXPECT_EQ(events(folder, "devices").back()["reason"], "output_changed");
    EXPECT_EQ(events(folder, "devices").back()["output"], "Other");
    // A suspended output delivers nothing: the watchdog rebuilds.
    runPactl({QStringLiteral("suspend-sink"), QStringLiteral("vesko_other"), QStringLiteral("1")});
    const bool noticed = spinUntil(
        [&] {
            for (const auto &e : events(folder, "call_audio_rebuilt")) {
                if (e["reason"] == "no_call_frames")
                    return true;
            }
            for (const auto &e : events(folder, "call_audio_rebuild_failed")) {
                if (e["reason"] == "no_call_frames")
                    return true;
            }
            return false;
        },
        20s);
    runPactl({QStringLiteral("suspend-sink"), QStringLiteral("vesko_other"), QStringLiteral("0")});
    EXPECT_TRUE(noticed);
    stop(capture);
}

namespace {

class ScriptedRecording final : public CallDetectorHost {
public:
    bool recording = false;
    QStringList stops;
    bool isRecording() const override { return recording; }
    bool hearsCall() const override { return true; }
    bool assetsReady() const override { return true; }
    bool ownsAudio() const override { return false; }
    bool isPreparingAssets() const override { return false; }
    std::optional<QString> lastTurnText() const override { return std::nullopt; }
    ConversationCallCapture *capture() const override { return nullptr; }
    void stopRecording(const QString &notice) override
    {
        stops.append(notice);
        recording = false;
    }
    std::optional<ConversationSource> source;
    QList<std::pair<QStringList, QStringList>> names;
    bool hasRunningRecord() const override { return recording; }
    std::optional<ConversationSource> runningSource() const override { return source; }
    void updateCallSource(const ConversationSource &given) override { source = given; }
    void addCallNames(const QStringList &titles, const QStringList &texts) override { names.append({titles, texts}); }
};

} // namespace

TEST_F(CaptureDesktop, ARecordingProgramOfATelegramEntryIsOfferedAndEndsItsRecording)
{
    // The desktop entry says which application "pacat" is.
    const QString data = dir.path() + QStringLiteral("/data");
    QDir().mkpath(data + QStringLiteral("/applications"));
    TestEnvironment::writeFile(data + QStringLiteral("/applications/org.telegram.desktop.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Telegram Desktop\nExec=pacat --record %u\n");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_DATA_DIRS", data.toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataHome);
        qputenv("XDG_DATA_DIRS", dataDirs);
    });
    VirtualClock clock;
    TypedSettings defaults;
    ScriptedRecording host;
    CallDetector detector(host, desktopCallDetectorSystem(), defaults, clock);
    detector.start();

    auto recorder = std::make_unique<QProcess>();
    recorder->start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--device=vesko_mic_in"),
                                              QStringLiteral("--raw"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(recorder->waitForStarted(5000));
    // The server lists its stream once it has connected; each tick of the clock looks again.
    ASSERT_TRUE(test::spinUntil([&] {
        clock.advance(seconds(1));
        return detector.offer().has_value();
    }, std::chrono::seconds(20))) << "the call was never offered";
    EXPECT_EQ(conversationOfferDescription(*detector.offer()), QStringLiteral("Идёт звонок в Telegram"));
    EXPECT_EQ(detector.offer()->bundle, QStringLiteral("org.telegram.desktop"));
    EXPECT_EQ(detector.offer()->pid, qint32(recorder->processId()));

    host.recording = true;
    detector.recordingStarted();
    EXPECT_EQ(detector.recordingCall(), qint32(recorder->processId()));
    recorder->kill();
    recorder->waitForFinished(5000);
    ASSERT_TRUE(test::spinUntil([] { return pulseMicrophoneProcesses().value_or(std::vector<MicrophoneProcess>{1}).empty(); }, std::chrono::seconds(20)))
        << "the sound server kept the killed recorder's stream";
    // The ticks take the last read of the server, made off the main thread: the end shows within a tick or two.
    ASSERT_TRUE(test::spinUntil([&] {
        clock.advance(seconds(1));
        return bool(detector.endsIn());
    }, std::chrono::seconds(20)));
    EXPECT_EQ(detector.endReason(), QStringLiteral("Звонок закончился"));
    clock.advance(seconds(9));
    EXPECT_TRUE(host.stops.isEmpty());
    clock.advance(seconds(1));
    EXPECT_EQ(host.stops, QStringList{QString()});
}
