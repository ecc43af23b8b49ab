// The recorder's cost: one minute of a 48 kHz stereo microphone in blocks of 4,096 frames and
// the call's 16 kHz samples, through the fold-down, gain, resampling, pairing, mixing and the
// three tracks of chunk files, as fast as the writer takes them; without and with echo
// cancellation. Reports the CPU time per second of audio as a share of one core; one listing
// of the calls among 20 recording processes; and the call detector's tick over the same
// processes with a browser's meeting-site search running (a window of 1,500 accessible
// elements, read on the site worker), beside the time of one such search.

#include "benchreport.h"
#include "virtualclock.h"

#include <conversations/capture/callapps.h>
#include <conversations/capture/calldetector.h>
#include <conversations/capture/calldetectorservice.h>
#include <conversations/capture/callsite.h>
#include <conversations/capture/conversationrecorder.h>
#include <conversations/capture/echocanceller.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <atomic>
#include <memory>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <tuple>

using namespace vesko;

namespace {

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class BenchMicrophone final : public ConversationMicrophone {
public:
    std::function<void(const MicrophoneBlock &)> block;
    std::optional<AudioDeviceID> currentDevice() override { return 1; }
    void selectDevice(const AudioInputDevice &) override {}
    Format format() override { return {48000, 2}; }
    void start(std::function<void(const MicrophoneBlock &)> b, std::function<void()>) override { block = std::move(b); }
    void stop() override { block = nullptr; }
};

class BenchSystem final : public ConversationAudioSystem {
public:
    std::vector<AudioInputDevice> inputDevices() override { return {AudioInputDevice::make(1, "mic", "Микрофон", AudioTransport::usb)}; }
    std::optional<AudioDeviceID> defaultInput() override { return 1; }
    bool avoidBuiltIn() override { return false; }
    bool outputIsSpeakers() override { return true; }
    CaptureDeviceFacts input(std::optional<AudioDeviceID>) override { return {"Микрофон", "USB", 48000}; }
    std::optional<CaptureDeviceFacts> output() override { return CaptureDeviceFacts{"Колонки", "встроенный", 48000}; }
    QStringList microphoneUsers() override { return {}; }
};

double measure(bool echoCancellation)
{
    QTemporaryDir dir;
    auto log = std::make_shared<ConversationCaptureLog>(dir.path());
    CaptureQueue control(Clock::system(), QStringLiteral("control"), false);
    auto *microphone = new BenchMicrophone();
    ConversationCaptureDevices devices;
    devices.microphone.reset(microphone);
    devices.system = std::make_shared<BenchSystem>();
    devices.echoPreference = echoCancellation;
    devices.makeEchoCanceller = [] { return makeWebRtcEchoCanceller(); };
    auto recorder = std::make_shared<ConversationRecorder>(dir.path(), log, control, 3.0, std::move(devices));
    recorder->start();
    constexpr int seconds = 60;
    constexpr std::uint32_t frames = 4096;
    std::vector<float> block(frames * 2);
    std::vector<float> call(frames / 3);
    const double before = processSeconds();
    std::size_t at = 0;
    for (std::size_t done = 0; done < std::size_t(seconds) * 48000; done += frames) {
        for (std::uint32_t i = 0; i < frames; ++i, ++at) {
            const float s = 0.1f * float(std::sin(2 * std::numbers::pi * 220 * double(at) / 48000.0));
            block[2 * i] = s;
            block[2 * i + 1] = 0.5f * s;
        }
        for (std::size_t i = 0; i < call.size(); ++i)
            call[i] = 0.05f * float(std::sin(2 * std::numbers::pi * 1000 * double(at / 3 + i) / 16000.0));
        recorder->receiveCall(call);
        microphone->block(MicrophoneBlock{block.data(), frames, 2, 48000, true});
    }
    recorder->drainWriter();
    recorder->stop();
    const double cpu = processSeconds() - before;
    return 100.0 * cpu / seconds;
}

/// 20 recording processes, each named through a /proc folder (helpers one parent down) and 300
/// desktop entries; the first one a browser's when `browser` is set.
struct RecordingProcesses {
    QTemporaryDir dir;
    QList<x11::DesktopEntryIdentity> entries;
    std::vector<MicrophoneProcess> processes;
    QString proc = dir.path() + QStringLiteral("/proc");

    explicit RecordingProcesses(bool browser)
    {
        for (int i = 0; i < 300; ++i)
            entries.append({QStringLiteral("org.example.app%1").arg(i), QStringLiteral("App %1").arg(i), {}, QStringLiteral("app%1").arg(i)});
        entries.append({QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"), {}, QStringLiteral("telegram-desktop")});
        entries.append({QStringLiteral("chromium"), QStringLiteral("Chromium"), {}, QStringLiteral("chromium")});
        const QString first = browser ? QStringLiteral("chromium") : QStringLiteral("telegram-desktop");
        for (int i = 0; i < 20; ++i) {
            const int pid = 1000 + i;
            const int parent = 2000 + i;
            for (const auto &[p, exe, ppid] : {std::tuple{pid, QStringLiteral("helper%1").arg(i), parent},
                                               std::tuple{parent, i == 0 ? first : QStringLiteral("app%1").arg(i * 7), 1}}) {
                QDir().mkpath(QStringLiteral("%1/%2").arg(proc).arg(p));
                QFile target(dir.path() + QLatin1Char('/') + exe);
                target.open(QIODevice::WriteOnly);
                QFile::link(target.fileName(), QStringLiteral("%1/%2/exe").arg(proc).arg(p));
                QFile stat(QStringLiteral("%1/%2/stat").arg(proc).arg(p));
                stat.open(QIODevice::WriteOnly);
                stat.write(QStringLiteral("%1 (%2) S %3 1 1").arg(p).arg(exe).arg(ppid).toUtf8());
            }
            processes.push_back({pid, {}});
        }
    }
};

/// A browser window as an accessibility tree: 1,500 elements in nested panes, the page last.
class BrowserWindow final : public AccessibilityBackend {
public:
    explicit BrowserWindow(qint32 pid)
        : m_pid(pid)
    {
    }
    bool isTrusted() override { return true; }
    qint32 pidOf(const AtspiElement &element) override { return element.pid; }
    AtspiError setAttribute(const AtspiElement &, const QString &, const QVariant &) override { return AtspiError::attributeUnsupported; }
    AtspiError copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value) override
    {
        if (element.isApplication()) {
            if (element.pid != m_pid || attribute != QLatin1String("windows"))
                return AtspiError::attributeUnsupported;
            value = QVariant::fromValue(QList<AtspiElement>{node(0)});
            return AtspiError::success;
        }
        const int n = element.path.toInt();
        if (attribute == QLatin1String("role")) {
            value = n == 0 ? QStringLiteral("frame") : n == kElements - 1 ? QStringLiteral("document web") : QStringLiteral("48");
            return AtspiError::success;
        }
        if (attribute == QLatin1String("document-url") && n == kElements - 1) {
            value = QStringLiteral("https://www.example.org/meeting");
            return AtspiError::success;
        }
        if (attribute == QLatin1String("name") && n == 0) {
            value = QStringLiteral("Планёрка — Zoom — Chromium");
            return AtspiError::success;
        }
        if (attribute == QLatin1String("children")) {
            // Ten children a pane, breadth first: 1,500 elements five levels deep.
            QList<AtspiElement> children;
            for (int c = n * 10 + 1; c <= n * 10 + 10 && c < kElements; ++c)
                children.append(node(c));
            value = QVariant::fromValue(children);
            return AtspiError::success;
        }
        return AtspiError::noValue;
    }

private:
    static constexpr int kElements = 1500;
    AtspiElement node(int n) const { return AtspiElement{QStringLiteral(":1.9"), QString::number(n), m_pid, 0.4}; }
    qint32 m_pid;
};

class IdleConversations final : public CallDetectorHost {
public:
    bool isRecording() const override { return false; }
    bool hearsCall() const override { return false; }
    bool assetsReady() const override { return true; }
    bool ownsAudio() const override { return false; }
    bool isPreparingAssets() const override { return false; }
    std::optional<QString> lastTurnText() const override { return std::nullopt; }
    ConversationCallCapture *capture() const override { return nullptr; }
    void stopRecording(const QString &) override {}
    std::optional<ConversationSource> runningSource() const override { return std::nullopt; }
    bool hasRunningRecord() const override { return false; }
    void updateCallSource(const ConversationSource &) override {}
    void addCallNames(const QStringList &, const QStringList &) override {}
};

/// The detector's tick with the site search of a browser call running, and one search.
void measureDetectorTick()
{
    RecordingProcesses machine(true);
    const qint32 browserPid = 2000; // the helper's parent runs the browser
    AtspiAccessibility::setBackend(std::make_shared<BrowserWindow>(browserPid));
    std::vector<double> search;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto site = CallSite::resolveCallNow(browserPid);
        search.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!site || site->host != QLatin1String("zoom.us"))
            std::printf("unexpected: no site found\n");
    }
    bench::report("one meeting-site search, 1,500 elements", search, "off the main thread");

    IdleConversations host;
    TypedSettings defaults;
    VirtualClock clock;
    std::atomic<int> searches{0};
    // A detector per run: each tick is a first sight of the browser call and starts its site
    // search, while the worker is still reading for the runs before.
    std::vector<std::unique_ptr<CallDetector>> detectors;
    std::vector<double> ms;
    // The desktop's detector over the recorded machine's streams, entries and /proc.
    const CallDetectorSystem desktop = desktopCallDetectorSystem();
    for (int run = 0; run < 50; ++run) {
        CallDetectorSystem system = desktop;
        system.processes = [&machine] { return std::optional(machine.processes); };
        system.entries = [&machine] { return machine.entries; };
        system.table = ProcessTable{machine.proc};
        system.ownPid = 1;
        system.resolveCall = [&searches, resolve = std::move(system.resolveCall)](
                                 qint32 pid, QObject *context, std::function<void(std::optional<CallSite::Site>)> done) {
            ++searches;
            resolve(pid, context, std::move(done));
        };
        detectors.push_back(std::make_unique<CallDetector>(host, std::move(system), defaults, clock));
        QElapsedTimer timer;
        timer.start();
        detectors.back()->tick();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    if (searches != 50)
        std::printf("unexpected: %d site searches\n", searches.load());
    bench::report("detector tick, 20 processes + browser search", ms, "< 2 ms");
    detectors.clear(); // the searches still queued finish on the same tree, unanswered
}

/// One pass of call listing over the 20 recording processes.
void measureCallListing()
{
    RecordingProcesses machine(false);
    const auto &processes = machine.processes;
    const auto &entries = machine.entries;
    const ProcessTable table{machine.proc};
    std::vector<double> ms;
    for (int run = 0; run < 50; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto calls = activeCalls(processes, 1, table, entries, {}, {});
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (calls.size() != 20)
            std::printf("unexpected: %zu calls\n", calls.size());
    }
    bench::report("one call listing, 20 recording processes", ms, "< 2 ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bool echo : {false, true}) {
        std::vector<double> share;
        for (int run = 0; run < 3; ++run)
            share.push_back(measure(echo));
        const double best = *std::min_element(share.begin(), share.end());
        std::printf("%-48s min %6.2f %% of one core   target < 3 %%\n",
                    echo ? "recorder with echo cancellation, 48 kHz stereo" : "recorder, 48 kHz stereo mic + call + writer", best);
    }
    measureCallListing();
    measureDetectorTick();
    return 0;
}
