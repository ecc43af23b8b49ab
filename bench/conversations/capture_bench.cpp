// The recorder's cost: one minute of a 48 kHz stereo microphone in blocks of 4,096 frames and
// the call's 16 kHz samples, through the fold-down, gain, resampling, pairing, mixing and the
// three tracks of chunk files, as fast as the writer takes them; without and with echo
// cancellation. Reports the CPU time per second of audio as a share of one core; and one
// listing of the calls among 20 recording processes.

#include "benchreport.h"

#include <conversations/capture/callapps.h>
#include <conversations/capture/conversationrecorder.h>
#include <conversations/capture/echocanceller.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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
    auto recorder = std::make_shared<MacConversationRecorder>(dir.path(), log, control, 3.0, std::move(devices));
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

/// One pass of call listing over 20 recording processes, each named through a /proc folder
/// (helpers one parent down) and 300 desktop entries.
void measureCallListing()
{
    QTemporaryDir dir;
    const QString proc = dir.path() + QStringLiteral("/proc");
    QList<x11::DesktopEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append({QStringLiteral("org.example.app%1").arg(i), QStringLiteral("App %1").arg(i), {}, QStringLiteral("app%1").arg(i)});
    entries.append({QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"), {}, QStringLiteral("telegram-desktop")});
    std::vector<MicrophoneProcess> processes;
    for (int i = 0; i < 20; ++i) {
        const int pid = 1000 + i;
        const int parent = 2000 + i;
        for (const auto &[p, exe, ppid] : {std::tuple{pid, QStringLiteral("helper%1").arg(i), parent},
                                           std::tuple{parent, i == 0 ? QStringLiteral("telegram-desktop") : QStringLiteral("app%1").arg(i * 7), 1}}) {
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
    const ProcessTable table{proc};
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
    return 0;
}
