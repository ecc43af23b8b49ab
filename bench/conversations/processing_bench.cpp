// Conversation processing at its largest: a two-hour capture of 2,400 chunks of 3 s (mixed,
// microphone and call tracks; the user and the call take turns) followed chunk by chunk with
// an instant recogniser, then the final pass. Prints the intake and live pass per chunk at the
// start and at the end, the peak memory while recording, and the final assembly and turns with
// their own peak. The chunk files are hard links to one chunk of each track, so the capture takes
// no time to write; the final pass still reads two hours of every track.

#include "benchchunks.h"
#include "benchreport.h"
#include "virtualclock.h"

#include <conversations/processing/conversationprocessing.h>

#include <support/serialexecutor.h>
#include <support/clock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace vesko;
using bench::kChunkFrames;
using bench::peakMiB;
using bench::resetPeak;
using bench::writeCaf;
using bench::report;
using Samples = ConversationAudio::Samples;

namespace {

int kChunks = 2400; ///< the argument gives another number, for a quick look

/// A voice-like tone over [from, to) seconds of one chunk.
Samples speech(std::initializer_list<std::pair<double, double>> loud)
{
    Samples samples(kChunkFrames, 0.0f);
    for (const auto &[from, to] : loud)
        for (auto i = std::size_t(from * 16000); i < std::size_t(to * 16000); ++i)
            samples[i] = 0.3f * float(std::sin(2 * M_PI * 220 * double(i) / 16000) * std::sin(M_PI * double(i % 3200) / 3200));
    return samples;
}

/// Instant recognition: a word per 0.4 s of loud audio.
class InstantRecognition final : public ConversationRecognition {
public:
    QCoro::Task<> begin(QString, CancellationToken) override { co_return; }
    QCoro::Task<QList<ConversationWord>> transcribe(Samples samples, QString, CancellationToken) override
    {
        QList<ConversationWord> words;
        const std::size_t step = 6400;
        for (std::size_t at = 0; at + step <= samples.size(); at += step) {
            double sum = 0;
            for (std::size_t i = at; i < at + step; i += 16)
                sum += double(samples[i]) * samples[i];
            if (sum / double(step / 16) > 0.001)
                words.append({QStringLiteral("слово%1").arg(++m_spoken), double(at) / 16000, double(at) / 16000 + 0.3});
        }
        co_return words;
    }
    void end(const QString &) override {}

private:
    int m_spoken = 0; ///< every word its own text, so that none reads as the other side's echo
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kChunks = std::max(60, QByteArray(argv[1]).toInt());
    QTemporaryDir root;
    const QString folder = root.path();
    if (!writeCaf(folder + QStringLiteral("/mic.source"), speech({{0.2, 1.4}})) ||
        !writeCaf(folder + QStringLiteral("/call.source"), speech({{1.6, 2.8}})) ||
        !writeCaf(folder + QStringLiteral("/chunk.source"), speech({{0.2, 1.4}, {1.6, 2.8}})))
        return 1;
    const std::optional<QList<ConversationClip>> linked = bench::linkChunks(folder, kChunks);
    if (!linked)
        return 1;
    QList<ConversationClip> clips = *linked;

    VirtualClock clock;
    auto services = std::make_shared<ConversationProcessingServices>();
    services->recognition = std::make_shared<InstantRecognition>();
    services->clock = &clock;
    services->worker = std::make_shared<SerialExecutor>(QStringLiteral("processing bench worker"));

    // One more chunk each time the run looks; the gaps between looks are the per-chunk work.
    qsizetype given = 0;
    std::vector<double> looks;
    QElapsedTimer elapsed;
    elapsed.start();
    double sealedAt = 0, finishedAt = 0, recordingPeak = 0;
    std::size_t finalWords = 0, finalTurns = 0, liveUpdates = 0;
    ConversationPipelineRun run;
    run.id = QStringLiteral("6f9e0c1a-2b3c-4d5e-8f70-8192a3b4c5d6");
    run.folder = folder;
    run.feed = [&] {
        looks.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        ConversationFeed feed;
        feed.closed = clips.mid(0, given);
        if (given == kChunks) {
            feed.sealed = true;
            if (sealedAt == 0) {
                sealedAt = looks.back();
                recordingPeak = peakMiB();
                resetPeak();
            }
        } else {
            ++given;
        }
        return feed;
    };
    // The final pass's statuses split its time: assembly, recognition, speakers, prints and turns.
    std::vector<std::pair<QString, double>> statuses;
    run.status = [&](QString text) -> QCoro::Task<> {
        if (sealedAt > 0)
            statuses.emplace_back(text, double(elapsed.nsecsElapsed()) / 1e6);
        co_return;
    };
    ConversationUpdate kept;
    run.update = [&](ConversationUpdate update) -> QCoro::Task<> {
        if (update.final) {
            finishedAt = double(elapsed.nsecsElapsed()) / 1e6;
            finalWords = std::size_t(update.words.size());
            finalTurns = std::size_t(update.turns.size());
        } else {
            ++liveUpdates;
        }
        kept = std::move(update); // as the model keeps the record's lists
        co_return;
    };

    resetPeak();
    std::exception_ptr failure;
    bool done = false;
    auto task = bench::runToEnd(conversationPipeline(services)(std::move(run)), failure, done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done && clock.pendingTimers() > 0)
            clock.advance(std::max(Duration(0), clock.nextDeadline() - clock.uptimeNow()));
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the run failed: %s\n", e.what());
        }
        return 2;
    }
    const double finalPeak = peakMiB();

    // looks[i + 1] - looks[i]: the chunk handed out at look i, taken and passed live.
    std::vector<double> first, last;
    for (std::size_t i = 0; i + 1 < looks.size() && i < std::size_t(kChunks); ++i) {
        const double gap = looks[i + 1] - looks[i];
        if (i < 50)
            first.push_back(gap);
        if (i >= std::size_t(kChunks) - 50)
            last.push_back(gap);
    }
    report("intake and live pass per chunk, first 50", first, "(for comparison)");
    report("intake and live pass per chunk, last 50", last, "< 20 ms");
    std::printf("%-48s %9.0f MiB   target < 1024 MiB\n", "peak memory while recording", recordingPeak);
    report("final assembly and turns", {finishedAt - sealedAt}, "< 15000 ms");
    std::printf("%-48s %9.0f MiB   target < 2560 MiB\n", "peak memory of the final pass", finalPeak);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const double until = i + 1 < statuses.size() ? statuses[i + 1].second : finishedAt;
        std::printf("  %-46s %9.0f ms\n", qPrintable(statuses[i].first), until - statuses[i].second);
    }
    std::printf("%-48s %zu live updates, %zu words, %zu turns and %lld speakers at the end\n", "  (what it made)", liveUpdates,
                finalWords, finalTurns, static_cast<long long>(kept.order.size()));
    if (qEnvironmentVariableIsSet("SHOW_TURNS"))
        for (const ConversationTurn &t : std::as_const(kept.turns))
            std::printf("turn %.2f-%.2f %d %d words\n", t.start, t.end, t.speakers.value(0, -1), t.wordCount);
    return finalWords > 0 ? 0 : 3;
}
