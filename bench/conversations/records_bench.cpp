// Conversation records at their largest: decoding a two-hour record (18,000 words, 1,500
// turns), building its turns, loading 200 conversations (ten of two hours) from the library,
// and assembling a two-hour track from 2,400 chunk files. Prints min and mean, and the peak
// memory of the assembly.

#include "benchreport.h"

#include "clock.h"

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/records/conversationturns.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

// Every record built here carries this owner, and loadAll asks for the same one.
const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");

// The lengths agree with each other: 18,000 words at 0.4 s and 1,500 voice spans at 4.8 s both
// fill 7,200 s. Change one count or step and the others must follow, as must the checks in main.
// The number n sets the title, the creation time and the ID, so two records with the same n share
// an ID.
ConversationRecord twoHourRecord(int n)
{
    ConversationRecord r(kOwner, QStringLiteral("Планёрка %1").arg(n), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(n));
    r.id = QStringLiteral("9F1C2D3E-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    r.state = ConversationRecord::State::ready;
    r.duration = 7200;
    r.speakerOrder = {0, 1, 2, 3};
    for (int i = 0; i < 18000; ++i) {
        // A word lasts 0.3 s and leaves a gap of 0.1 s. The last one starts at 7199.6 and ends at
        // 7199.9, still within the duration.
        const double start = i * 0.4;
        r.words.append({QStringLiteral("слово%1").arg(i % 97), start, start + 0.3});
    }
    // 1,500 speaker changes: each voice span covers twelve words.
    for (int t = 0; t < 1500; ++t)
        r.voices.append({t * 4.8, t * 4.8 + 4.8, t % 4});
    // Turns come from the words and voices just filled in, so this must follow both loops.
    r.turns = makeConversationTurns(r.words, r.voices, true, {}, r.duration);
    r.turns = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(r.turns));
    // 256 values of 0.0625 make a vector of length one, as 256 × 0.0625² = 1. All four speakers
    // get the same print; here it only adds its size to the record.
    for (int s = 0; s < 4; ++s)
        r.voicePrints[s] = QList<float>(256, 0.0625f);
    return r;
}

// Ten minutes on the same grid: 1,500 words at 0.4 s and 125 spans at 4.8 s both make 600 s, with
// two speakers taking turns.
ConversationRecord shortRecord(int n)
{
    ConversationRecord r(kOwner, QStringLiteral("Звонок %1").arg(n), QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC).addSecs(n));
    r.id = QStringLiteral("9F1C2D3E-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    r.state = ConversationRecord::State::ready;
    r.duration = 600;
    r.speakerOrder = {0, 1};
    for (int i = 0; i < 1500; ++i)
        r.words.append({QStringLiteral("слово"), i * 0.4, i * 0.4 + 0.3});
    for (int t = 0; t < 125; ++t)
        r.voices.append({t * 4.8, t * 4.8 + 4.8, t % 2});
    r.turns = ConversationTurn::withStableUIDs(makeConversationTurns(r.words, r.voices, true, {}, r.duration));
    return r;
}

// Times each run on its own and returns the milliseconds in run order, so the caller can take both
// the minimum and the mean. Checks made inside the work are part of its time.
std::vector<double> time(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Waits for a task and hands back its value, or throws its exception in the caller. The optional
// lets T be a type without a default constructor.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The outcome goes through references to this function's locals, which stay valid because the
    // function does not return before the flag is set. The catch matters: an exception that
    // escaped here would leave the flag false and the loop below waiting.
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> &v, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        // Set last, after the value or the error is stored, so the loop cannot end with neither of
        // them.
        d = true;
    }(std::move(task), value, error, done);
    // Sleeps until the library's thread hands the result back, as the application does, so
    // that the waiting thread takes no core from the work it waits for.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Must come before the value is read, since the optional is empty after a failure.
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// A task without a result has nothing to put in an optional, so it is wrapped in one that yields
// true and passed to the template above. Exceptions pass through the wrapper and are thrown again
// there.
void await(QCoro::Task<> task)
{
    auto unit = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task));
    await(std::move(unit));
}

/// Writes 2,400 chunks of 3 s, assembles them in a child process and reports its time and peak.
void assembly(const QString &folder)
{
    QDir().mkpath(folder);
    // 3 s at 16,000 samples a second.
    std::vector<float> chunk(48000);
    for (int c = 0; c < 2400; ++c) {
        // The phase counts from the start of the track, not of the chunk: chunk 1 begins at sample
        // 48,000, where chunk 0 stopped, so the tone runs on across the file borders.
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = 0.2f * float(std::sin(0.05 * double(i + std::size_t(c) * 48000)));
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
        // Four digits keep the names in time order when sorted as text: chunk-0002 comes before
        // chunk-0010.
        const QString path = folder + QStringLiteral("/chunk-%1.caf").arg(c, 4, 10, QLatin1Char('0'));
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        sf_writef_float(file, chunk.data(), sf_count_t(chunk.size()));
        sf_close(file);
    }
    // A process of its own, so the peak measured is the assembly's alone.
    QProcess child;
    // The child prints its own timing line, and forwarding sends it straight to this process's
    // output instead of into a QProcess buffer.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--assemble"), folder});
    // No time limit. The wait is also what makes the next figure available, as RUSAGE_CHILDREN
    // covers only children that have ended and been waited for.
    child.waitForFinished(-1);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Linux gives ru_maxrss in KiB, so 204,800 prints as 200.0.
    std::printf("%-44s %9.1f MB                          target < 600 MB\n", "  peak memory of the assembly", double(usage.ru_maxrss) / 1024.0);
}

// The child's whole job. The clock is read before the track's duration is looked up, so that
// lookup is not in the time.
int assembleOnly(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    const QString wav = ConversationAudio::assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-44s %9.2f ms   (%.0f s of audio)   target < 10000 ms on 2 cores\n", "assemble a 2-hour track (2,400 chunks)", ms,
                ConversationAudio::duration(wav));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before any other work. Without this branch the child would run the whole benchmark
    // and start a child of its own.
    if (argc == 3 && QByteArray(argv[1]) == "--assemble")
        return assembleOnly(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir dir;

    const ConversationRecord big = twoHourRecord(1);
    std::printf("two-hour record: %lld words, %lld turns\n", static_cast<long long>(big.words.size()),
                static_cast<long long>(big.turns.size()));
    const QByteArray bytes = conversationcoding::fileBytes(conversationcoding::encode(big));
    std::printf("conversation.json: %.1f MB\n", double(bytes.size()) / 1048576.0);

    // Starts from bytes in memory, so no disk access is timed. The count check stops the program
    // if the decoder loses words, rather than reporting a time for incomplete work.
    report("decode a 2-hour record", time(20, [&] {
               const ConversationRecord r = conversationcoding::decodeRecord(conversationcoding::parseFile(bytes));
               if (r.words.size() != 18000)
                   std::abort();
           }),
           "< 100 ms");
    report("encode a 2-hour record", time(20, [&] { conversationcoding::fileBytes(conversationcoding::encode(big)); }), "(none)");
    // Covers both steps, making the turns and assigning the unlabeled ones. The limit of 1,000 is
    // loose against the 1,500 voice spans and only catches a result that has collapsed.
    report("build the turns of a 2-hour record", time(20, [&] {
               auto turns = makeConversationTurns(big.words, big.voices, true, {}, big.duration);
               turns = assignUnlabeledTurns(turns, 2);
               if (turns.size() < 1000)
                   std::abort();
           }),
           "< 200 ms");

    const QString root = dir.path() + QStringLiteral("/library");
    {
        // This library lives only for the writing; the timed loads below go through a new object
        // that did not save the records itself.
        ConversationLibrary library(root);
        // The long records take numbers 1000 to 1009 and the short ones 10 to 199, so no two IDs
        // collide and 200 conversations come back.
        for (int n = 0; n < 200; ++n)
            await(library.save(n < 10 ? twoHourRecord(n + 1000) : shortRecord(n)));
    }
    ConversationLibrary library(root);
    report("loadAll of 200 conversations (ten of 2 h)", time(5, [&] {
               if (await(library.loadAll(kOwner)).size() != 200)
                   std::abort();
           }),
           "< 1000 ms");

    assembly(dir.path() + QStringLiteral("/track"));
    return 0;
}
