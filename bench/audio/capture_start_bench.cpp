// Capture start: how soon the live microphone (PulseAudio) gives its first frames after a
// press, over 50 presses, on an idle machine and with every core of the run busy. A press is
// the dictation flow's start of the capture; the figures are the capture's own report
// ("Capture first frames ms=… first signal ms=…") and the time until the start is proven
// (frames arrived), which is when the capsule says it listens. The first word is lost when
// the first frames come after the person has started to speak.
//
// Runs in the test desktop with a tone played into the sink whose monitor is the default
// source. The player's latency is the source's: paplay's default (2 s) holds the monitor's
// first frames back by as long, so the tone goes at 10 ms, as a microphone's source does:
//   scripts/test-desktop sh -c 'sox -n -r 48000 -c 1 /tmp/tone.wav synth 120 sine 440 vol 0.3;
//     (while :; do paplay --latency-msec=10 /tmp/tone.wav; done) & sleep 0.5;
//     taskset -c 0-8 build/bench/audio_capture_start_bench; kill $!'
// Options: --presses N (50), --busy N (busy threads beside the run; default: the cores it may use).

#include "audiocapture.h"
#include "capturejournal.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <sched.h>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

double wallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The capture's report of each press, taken from its log.
std::vector<std::pair<long, long>> g_reports;
QtMessageHandler g_previous = nullptr;

void listen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression report(QStringLiteral("Capture first frames ms=(-?\\d+) first signal ms=(-?\\d+)"));
    if (const auto match = report.match(message); match.hasMatch())
        g_reports.emplace_back(match.captured(1).toLong(), match.captured(2).toLong());
    Q_UNUSED(type);
    Q_UNUSED(context);
}

struct Press {
    double provenMs = -1; ///< from the press until the start was proven
    long firstFramesMs = -1;
    long firstSignalMs = -1;
};

QCoro::Task<Press> press(AudioCapture &capture, const QString &folder)
{
    Press out;
    const QUuid id = QUuid::createUuid();
    auto journal = CaptureJournal::begin(QUuid::createUuid().toString(), id.toString(), QStringLiteral("ru"), std::nullopt,
                                         std::nullopt, QStringLiteral("cloud"), 1200, std::nullopt, folder);
    const std::size_t before = g_reports.size();
    const double t0 = wallMs();
    co_await capture.start(journal, id);
    out.provenMs = wallMs() - t0;
    // A short word's worth of audio, then the release.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(400ms);
    co_await qCoro(wait).waitForTimeout();
    co_await capture.stopAndDetach(id);
    journal->discard();
    if (g_reports.size() > before) {
        out.firstFramesMs = g_reports.back().first;
        out.firstSignalMs = g_reports.back().second;
    }
    co_return out;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[at];
}

void summarise(const char *label, const std::vector<Press> &presses)
{
    std::vector<double> proven, frames, signal;
    int missing = 0;
    for (const Press &p : presses) {
        proven.push_back(p.provenMs);
        if (p.firstFramesMs < 0)
            ++missing;
        else
            frames.push_back(double(p.firstFramesMs));
        if (p.firstSignalMs >= 0)
            signal.push_back(double(p.firstSignalMs));
    }
    std::printf("%s, %zu presses:\n", label, presses.size());
    std::printf("  first frames ms: median %.0f p90 %.0f max %.0f (none in %d)\n", percentile(frames, 0.5),
                percentile(frames, 0.9), percentile(frames, 1.0), missing);
    std::printf("  first signal ms: median %.0f p90 %.0f max %.0f\n", percentile(signal, 0.5), percentile(signal, 0.9),
                percentile(signal, 1.0));
    std::printf("  start proven ms: median %.0f p90 %.0f max %.0f\n", percentile(proven, 0.5), percentile(proven, 0.9),
                percentile(proven, 1.0));
}

QCoro::Task<std::vector<Press>> run(AudioCapture &capture, const QString &folder, int presses)
{
    std::vector<Press> out;
    for (int i = 0; i < presses; ++i)
        out.push_back(co_await press(capture, folder));
    co_return out;
}

std::vector<Press> runAndWait(AudioCapture &capture, const QString &folder, int presses)
{
    std::vector<Press> result;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await run(capture, folder, presses);
        done = true;
    };
    auto task = body();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int presses = 50;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int busy = CPU_COUNT(&allowed);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--presses"))
            presses = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--busy"))
            busy = args[i + 1].toInt();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.*=false\ncom.orvantelisoft.vesko.mac.AudioCapture.info=true"));
    g_previous = qInstallMessageHandler(listen);
    QTemporaryDir dir;
    AudioCapture capture;
    capture.prepare();
    runAndWait(capture, dir.path(), 3); // the sound server's first stream

    summarise("idle", runAndWait(capture, dir.path(), presses));

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < busy; ++i)
        load.emplace_back([&stop] {
            volatile double x = 1;
            while (!stop.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 1e-9;
        });
    char label[64];
    std::snprintf(label, sizeof label, "%d busy threads on %d cores", busy, CPU_COUNT(&allowed));
    summarise(label, runAndWait(capture, dir.path(), presses));
    stop = true;
    for (auto &thread : load)
        thread.join();
    return 0;
}
