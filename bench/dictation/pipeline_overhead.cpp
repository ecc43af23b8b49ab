// Recording pipeline overhead outside recognition and the network: a 10 s dictation through
// engine choice, the draft operations, corrections, saving, the read-backs and resolution, with
// instant fakes for the engine and the database. And FLAC encoding speed of the upload.
#include "../../tests/dictation/pipeline/pipelinefakes.h"
#include "recognitionfakes.h"
#include "../../tests/dictation/pipeline/wavfixtures.h"

#include "cloudretrystore.h"
#include "flacencoder.h"
#include "identifiers.h"
#include "recordingpipeline.h"

#include <shared/deviceonlypolicy.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace vesko;
using namespace vesko::test;

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before the application and the store exist, so that paths taken from these variables lie
    // in the temporary directory, which is removed at the end.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QCoreApplication app(argc, argv);
    const QString owner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

    FakeHost host;
    host.user = owner;
    FakeTranscripts db;
    FakeLocal local;
    local.installed.insert(int(LocalRecognitionEngine::gigaamCoreML));
    FakeCloud cloud;
    FakeDictionary dictionary;
    FakeCorrections corrections;
    FakeStylizer stylizer;
    FakeRouting routing;
    FixedMachineConditions machine;
    // Holds plain pointers to the fakes above, which must outlive the pipeline. Both translation
    // entries come from the same routing fake.
    StandardRecordingPipeline::Dependencies deps;
    deps.host = &host;
    deps.transcripts = &db;
    deps.local = &local;
    deps.cloud = &cloud;
    deps.dictionary = &dictionary;
    deps.corrections = &corrections;
    deps.stylizer = &stylizer;
    deps.onDeviceTranslation = &routing;
    deps.recordTranslation = routing.recorder();
    deps.machine = &machine;
    StandardRecordingPipeline pipeline(deps);
    CloudRetryStore store(owner);
    // 160,000 samples at 16 kHz make the 10 s that each draft states as its durationMs.
    const QByteArray wav = toneWav(160'000); // 10 s

    const int runs = 200;
    std::vector<double> ms;
    // 210 runs, of which the first ten only warm up and are not kept.
    for (int i = 0; i < runs + 10; ++i) {
        CloudRetryStore::Draft d;
        // A new ID each time makes every run a separate dictation, though all share one store and
        // one recording.
        d.requestID = newLowerUuid();
        d.ownerID = owner;
        d.language = QStringLiteral("ru");
        d.createdAt = QDateTime::currentDateTimeUtc();
        d.durationMs = 10'000;
        d.recognitionEngine = QStringLiteral("automatic");
        d.recognitionPolicy = QStringLiteral("automatic");
        d.deviceOnly = false;
        // Writing the draft and opening the session come before the timer starts, so neither is
        // counted.
        store.writeNewDraft(d, wav);
        const auto ticket = *host.session.begin(*host.revision, PipelineDictationSession::Phase::processing);
        QElapsedTimer timer;
        timer.start();
        // waitFor runs an event loop until the coroutine finishes, so the time covers its
        // suspensions as well as its own work.
        const auto result = QCoro::waitFor(pipeline.process(d, store, ticket));
        const double elapsed = timer.nsecsElapsed() / 1e6;
        // Ends this run's session before the next run begins another; the time has already been
        // read.
        host.session.close();
        // A run without text stops the benchmark, since its time would not describe a whole
        // dictation.
        if (!result) {
            std::fprintf(stderr, "the pipeline returned no text\n");
            return 1;
        }
        if (i >= 10)
            ms.push_back(elapsed);
    }
    // Sorted for the index picks below: of 200 runs the median is index 100 and p95 is index 190.
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("pipeline overhead, 10 s dictation, %d runs: min %.2f ms, median %.2f ms, mean %.2f ms, p95 %.2f ms (target < 30 ms)\n",
                runs, ms.front(), ms[ms.size() / 2], sum / ms.size(), ms[ms.size() * 95 / 100]);

    // FLAC: 60 s of speech-like signal (tone plus noise).
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 600);
    std::vector<std::int16_t> samples(16000 * 60);
    // Normal noise has no bounds, so the sum is clamped before the cast: a double outside the
    // 16-bit range has no defined conversion.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::clamp(4000 * std::sin(2 * M_PI * 220 * double(i) / 16000) + noise(rng), -32768.0, 32767.0));
    const QByteArray minute = RecordingStore::wavHeader(samples);
    std::vector<double> flacMs;
    qsizetype flacSize = 0;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto flac = FLACUploadEncoder::encode(minute);
        flacMs.push_back(timer.nsecsElapsed() / 1e6);
        // A failed encode shows as -1 bytes in the printed line. The size kept is that of the last
        // of the six runs.
        flacSize = flac ? flac->size() : -1;
    }
    std::sort(flacMs.begin(), flacMs.end());
    // The speed divides the 60,000 ms of sound by the fastest run: 100 ms would print as 600x.
    std::printf("FLAC encode, 60 s at 16 kHz (%lld bytes -> %lld bytes): min %.1f ms, median %.1f ms, %.0fx real time\n",
                (long long)minute.size(), (long long)flacSize, flacMs.front(), flacMs[flacMs.size() / 2], 60000.0 / flacMs.front());
    return 0;
}
