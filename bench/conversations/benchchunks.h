#pragma once
// A recorded conversation's folder for the processing benchmarks: three-second CAF chunks of
// the mix and both sides, hard links to one written chunk each, and the peak memory they cost.

#include "../benchmemory.h"

#include "clockfwd.h"

#include <conversations/engine/conversationcapture.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

namespace vesko::bench {

constexpr int kChunkFrames = 3 * 16000;

/// Writes 16 kHz mono float samples as a CAF file.
inline bool writeCaf(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool written = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(file);
    return written;
}

/// `count` chunks of each track in `folder`, linked to its "chunk.source", "mic.source" and
/// "call.source"; the mix's clips, or nothing when a link failed.
inline std::optional<QList<ConversationClip>> linkChunks(const QString &folder, int count)
{
    QList<ConversationClip> clips;
    for (int i = 0; i < count; ++i) {
        for (const char *track : {"chunk", "mic", "call"}) {
            const QString name = QString::asprintf("%s/%s-%04d.caf", qPrintable(folder), track, i);
            // Hard links: the audio reader refuses symbolic ones.
            const QByteArray source = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(track) + QStringLiteral(".source"));
            if (::link(source.constData(), QFile::encodeName(name).constData()) != 0)
                return std::nullopt;
        }
        clips.append({QString::asprintf("%s/chunk-%04d.caf", qPrintable(folder), i), i, 3.0 * i, 3.0 * (i + 1), kChunkFrames});
    }
    return clips;
}

/// Runs `work` to its end, keeping what it threw in `error`; `finished` turns true after it.
inline QCoro::Task<> runToEnd(QCoro::Task<> work, std::exception_ptr &error, bool &finished)
{
    try {
        co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
}

/// What a run over a stopped capture made: its final update, when that came, every status with
/// the time it was said (ms from the start), the run's whole time and what it threw.
struct StoppedRun {
    ConversationUpdate final;
    double finishedMs = 0;
    double totalMs = 0;
    std::vector<std::pair<QString, double>> statuses;
    std::exception_ptr failure;
};

/// Runs `pipeline` over the chunks `clips` of `folder` as a capture that was stopped: every chunk
/// is closed and the capture sealed when the run first looks.
inline StoppedRun runStoppedCapture(const ConversationPipeline &pipeline, const QString &id, const QString &folder,
                                    const QList<ConversationClip> &clips)
{
    StoppedRun outcome;
    QElapsedTimer elapsed;
    ConversationPipelineRun run;
    run.id = id;
    run.folder = folder;
    run.feed = [clips] {
        ConversationFeed feed;
        feed.closed = clips;
        feed.sealed = true;
        return feed;
    };
    run.status = [&](QString text) -> QCoro::Task<> {
        outcome.statuses.emplace_back(text, double(elapsed.nsecsElapsed()) / 1e6);
        co_return;
    };
    run.update = [&](ConversationUpdate update) -> QCoro::Task<> {
        if (update.final) {
            outcome.finishedMs = double(elapsed.nsecsElapsed()) / 1e6;
            outcome.final = std::move(update);
        }
        co_return;
    };
    elapsed.start();
    bool done = false;
    auto task = runToEnd(pipeline(std::move(run)), outcome.failure, done);
    // Blocks until an event comes: the timed overload returns at once when none is pending, and a
    // main thread spinning beside the compute threads slows every product they share.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    outcome.totalMs = double(elapsed.nsecsElapsed()) / 1e6;
    return outcome;
}

/// Each status of the run and how long it lasted, a line each.
inline void printStatuses(const StoppedRun &run)
{
    for (std::size_t i = 0; i < run.statuses.size(); ++i) {
        const double until = i + 1 < run.statuses.size() ? run.statuses[i + 1].second : run.finishedMs;
        std::printf("  %-46s %9.0f ms\n", qPrintable(run.statuses[i].first), until - run.statuses[i].second);
    }
}

} // namespace vesko::bench
