// Capture benchmark: CPU of the capture path while recording (ring write on the audio side,
// the worker's 10 ms drain, resampling to 16 kHz and the journal append), and the latency
// from the stop to a sealed WAV after ten minutes of audio.
//
// The audio side is the scripted graph of the tests, fed 48 kHz stereo in 10 ms buffers on
// the virtual clock, so the figures measure our work, not the sound server's.

#include "audiocapture.h"
#include "capturejournal.h"
#include "captureworker.h"
#include "fakeaudio.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

// Counts the CPU time of every thread in the process, so work done off the calling thread is in
// the figure too.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Real elapsed time, read from the monotonic clock so that a change of the system time can't
// distort a difference. The virtual clock can't serve here, as it moves only when told to.
double wallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Run {
    double cpuPercent = 0;
    double stopToSealMs = 0;
    double detachMs = 0;
    double finishMs = 0;
    std::int64_t samples = 0;
};

// The journal is taken by value, so the coroutine shares its ownership across the suspension;
// `capture` and `done` are references and must outlive it.
QCoro::Task<> startCapture(AudioCapture &capture, std::shared_ptr<CaptureJournal> journal, QUuid id, bool &done)
{
    co_await capture.start(journal, id);
    done = true;
}

// `out` is written before `done` turns true, so a caller that waits for the flag can read the
// signal at once.
QCoro::Task<> detach(AudioCapture &capture, QUuid id, std::optional<CaptureSignal> &out, bool &done)
{
    out = co_await capture.stopAndDetach(id);
    done = true;
}

Run record(double seconds, const QString &folder)
{
    VirtualClock clock;
    test::FakeAudioSystem system(clock);
    system.channels = 2;
    system.addDevice(1, QStringLiteral("builtin"), AudioTransport::builtIn);
    AudioCapture capture(system.environment(), clock, false);
    clock.advance(0ms);
    const QUuid id = QUuid::createUuid();
    auto journal = CaptureJournal::begin(QUuid::createUuid().toString(), id.toString(), QStringLiteral("ru"),
                                            std::nullopt, std::nullopt, QStringLiteral("cloud"), 1200, std::nullopt,
                                            folder);
    bool started = false;
    auto task = startCapture(capture, journal, id, started);
    clock.advance(0ms);

    // One 10 ms buffer: 480 frames at 48 kHz, two interleaved channels, 960 floats.
    std::vector<float> data(480 * 2);
    std::uint64_t frame = 0;
    // A hundred buffers make a second, so 60 s of audio takes 6,000 steps.
    const int steps = static_cast<int>(seconds * 100);
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < steps; ++i) {
        auto graph = system.lastGraph();
        // `frame` runs on across buffers, which keeps the sine's phase continuous from one to the
        // next.
        for (int j = 0; j < 480; ++j, ++frame) {
            const float v = 0.3f * std::sin(2 * M_PI * 220.0 * frame / 48000.0);
            data[j * 2] = v;
            data[j * 2 + 1] = 0;
        }
        if (graph && graph->ring) {
            // A single interleaved buffer of two channels; its size is in bytes, 960 × 4 = 3,840.
            AudioInputBufferList list{1, {{2, static_cast<std::uint32_t>(data.size() * 4), data.data()}}};
            AudioInputRingWrite(graph->ring->pointer(), &list, 480, 2, true,
                                static_cast<std::uint64_t>(clock.uptimeNow().count()), 48000);
        }
        // Moves time on by the length of the buffer just written, so the next write is stamped 10
        // ms later.
        clock.advance(10ms);
    }
    journal->hasFailed(); // the journal thread has written everything handed to it
    // Read after the wait above, so the journal's pending writes count towards the recording.
    const double cpu = cpuSeconds() - cpu0;

    Run run;
    // The share is of the audio's length, not of the time the loop took: 0.6 s of CPU for 60 s of
    // audio gives 1 %.
    run.cpuPercent = cpu / seconds * 100.0;
    std::optional<CaptureSignal> signal;
    bool detached = false;
    const double t0 = wallSeconds();
    auto d = detach(capture, id, signal, detached);
    // Advancing by zero lets the stop proceed while virtual time stands still; its cost shows only
    // in the wall clock.
    while (!detached)
        clock.advance(0ms);
    const double t1 = wallSeconds();
    const auto wav = journal->finish(false, true);
    const double t2 = wallSeconds();
    run.detachMs = (t1 - t0) * 1000;
    run.finishMs = (t2 - t1) * 1000;
    run.stopToSealMs = (t2 - t0) * 1000;
    // -1 marks a stop that returned no signal, as distinct from one with zero samples.
    run.samples = signal ? signal->count : -1;
    if (!wav || !started)
        std::fprintf(stderr, "capture did not produce audio\n");
    journal->discard();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.*=false"));
    QTemporaryDir dir;
    std::printf("capture path: 48 kHz stereo -> live channel -> 16 kHz mono -> journal\n");
    record(2.0, dir.path()); // warm-up
    // Starts above any real percentage, so the first round always replaces it.
    double best = 1e9, sum = 0;
    const int rounds = 3;
    for (int i = 0; i < rounds; ++i) {
        const auto run = record(60.0, dir.path());
        best = std::min(best, run.cpuPercent);
        sum += run.cpuPercent;
    }
    std::printf("cpu while recording: min %.3f %% avg %.3f %% of one core (target < 2 %%)\n", best, sum / rounds);

    const auto tenMinutes = record(600.0, dir.path());
    std::printf("after 10 min (%lld samples): stop to sealed WAV %.2f ms (detach %.2f ms, seal %.2f ms; target < 50 ms)\n",
                static_cast<long long>(tenMinutes.samples), tenMinutes.stopToSealMs, tenMinutes.detachMs,
                tenMinutes.finishMs);
    return 0;
}
