// The conversations model at its largest: loading 1,000 conversations (ten of two hours) with
// the longest main-thread stall meanwhile (and how much of it was the main thread's own work), a save among them (and whether untouched records
// were copied deeply), a live update of a one-hour transcript, an edit with undo of a
// two-hour conversation, and a voice suggestion over 1,000 conversations with the index
// cached and rebuilt. Prints min and mean.

#include "benchrecords.h"
#include "benchreport.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/records/conversationturns.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

const QString kOwner = bench::kBenchOwner;

ConversationRecord makeRecord(int n, double seconds) { return bench::benchRecord(n, seconds); }

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
/// The CPU time the calling thread has used.
double mainThreadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

void await(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto library = std::make_shared<ConversationLibrary>(dir.path());
    std::printf("writing 1,000 conversations (ten of two hours)...\n");
    std::fflush(stdout);
    const ConversationRecord shortOne = makeRecord(0, 600);
    for (int n = 0; n < 1000; ++n) {
        ConversationRecord r = n < 10 ? makeRecord(n, 7200) : shortOne;
        r.id = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
        r.created = r.created.addSecs(-60 * n);
        await(library->save(r));
    }

    TypedSettings defaults;
    std::vector<double> loads;
    std::vector<double> loadCpu;
    double worstStall = 0;
    double worstBusy = 0;
    for (int run = 0; run < 3; ++run) {
        ConversationsModel model(library, defaults);
        QElapsedTimer sinceTick;
        double stall = 0;
        // On a loaded machine the main thread also waits for a core between two ticks; the
        // main thread's own CPU time between them is the part the model spends.
        double busy = 0;
        double cpuAtTick = mainThreadCpuMs();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double cpu = mainThreadCpuMs();
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        QElapsedTimer timer;
        timer.start();
        const double cpuAtStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        sinceTick.start();
        ticker.start();
        model.setAccount(kOwner);
        // Sleeps between events (the ticker wakes it), as the application's event loop does.
        while (model.isLoadingLibrary())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        loadCpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart);
        ticker.stop();
        worstStall = std::max(worstStall, stall);
        worstBusy = std::max(worstBusy, busy);
        if (model.allRecords().size() != 1000)
            std::abort();
    }
    report("load 1,000 conversations", loads, "< 1500 ms");
    // The CPU time of all threads: what the load costs whatever else the machine runs.
    std::printf("%-48s min %9.3f ms   (all threads; no target)\n", "  its CPU time", *std::min_element(loadCpu.begin(), loadCpu.end()));
    std::printf("%-48s %9.2f ms                          target < 16 ms\n", "  longest main-thread stall while loading", worstStall);
    std::printf("%-48s %9.2f ms                          target < 16 ms\n", "  of it the main thread's own work", worstBusy);

    ConversationsModel model(library, defaults);
    model.setAccount(kOwner);
    while (model.isLoadingLibrary())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QList<ConversationRecord> before = model.allRecords();
    // Renames one record `runs` times, timing each save on the main thread.
    auto timeSaves = [&](int index, int runs, const QString &title) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            ConversationRecord r = *model.record(QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0')));
            r.title = title.arg(i);
            QElapsedTimer timer;
            timer.start();
            model.save(std::move(r));
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return ms;
    };
    report("save one among 1,000 (main thread)", timeSaves(500, 50, QStringLiteral("Новое имя %1")), "< 2 ms");
    report("save a two-hour one among 1,000 (main thread)", timeSaves(3, 20, QStringLiteral("Планёрка %1")), "< 2 ms");
    // The saved records share their lists too: a title change copies no word or turn.
    int deep = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const ConversationRecord &was = before.at(i);
        const ConversationRecord &now = model.allRecords().at(i);
        if (now.id != was.id || now.words.constData() != was.words.constData() || now.turns.constData() != was.turns.constData())
            ++deep;
    }
    std::printf("%-48s %9d                             target 0\n", "  records whose words or turns were copied", deep);

    // A live update of a one-hour transcript: 9,000 words, its voices and turns.
    const ConversationRecord hour = makeRecord(2000, 3600);
    ConversationUpdate update;
    update.words = hour.words;
    update.voices = hour.voices;
    update.turns = hour.turns;
    update.order = hour.speakerOrder;
    update.duration = hour.duration;
    const QString live = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(4, 12, 10, QLatin1Char('0'));
    std::vector<double> updates;
    for (int i = 0; i < 20; ++i) {
        update.words[0].text = QStringLiteral("слово%1").arg(i); // a new list each time, as the pipeline delivers
        QElapsedTimer timer;
        timer.start();
        model.applyUpdate(live, update);
        updates.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("live update of a one-hour transcript", updates, "< 8 ms");

    // An edit with its undo step of a two-hour conversation: one turn to another speaker, the
    // regrouping, the save and the lists; then the undo.
    const QString twoHours = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(3, 12, 10, QLatin1Char('0'));
    std::vector<double> edits;
    std::vector<double> undos;
    for (int i = 0; i < 20; ++i) {
        const ConversationRecord shown = *model.record(twoHours);
        const int turnID = shown.turns.at(100 + i).id;
        const int speaker = (shown.turns.at(100 + i).speakers.value(0) + 1) % 4;
        QElapsedTimer timer;
        timer.start();
        model.updateRecord(twoHours, QStringLiteral("Реплика перенесена"),
                           [&](ConversationRecord &r) { r.assignTurns({turnID}, speaker); });
        edits.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        model.undo();
        undos.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("edit of a two-hour conversation (main thread)", edits, "< 16 ms");
    report("  and its undo (main thread)", undos, "< 16 ms");

    // Voice suggestions over 1,000 conversations: four linked speakers each among 50 people,
    // prints of 256 values; the record asked about has one speaker of its own unlinked.
    ConversationDirectory people = model.directory();
    for (int p = 0; p < 50; ++p)
        people.people.append({QStringLiteral("b2000000-0000-4000-8000-%1").arg(p, 12, 10, QLatin1Char('0')),
                              QStringLiteral("Человек %1").arg(p), false, {}, {}});
    model.setDirectory(people);
    std::uint32_t seed = 7;
    const auto nextPrint = [&seed] {
        QList<float> print(256);
        double norm = 0;
        for (float &value : print) {
            seed = seed * 1664525u + 1013904223u;
            value = float(seed >> 8) / float(1u << 24) - 0.5f;
            norm += double(value) * value;
        }
        for (float &value : print)
            value = float(value / std::sqrt(norm));
        return print;
    };
    const QList<ConversationRecord> listed = model.allRecords();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        ConversationRecord r = listed.at(i);
        for (int speaker = 0; speaker < 4; ++speaker) {
            r.voicePrints[speaker] = nextPrint();
            if (i != 0 || speaker != 3)
                r.speakerPeople[speaker] = people.people.at(1 + int((i * 4 + speaker) % 50)).id;
        }
        model.save(std::move(r));
    }
    const QString asked = listed.at(0).id;
    std::vector<double> rebuilt;
    std::vector<double> cached;
    for (int i = 0; i < 5; ++i) {
        ConversationRecord touched = *model.record(listed.at(500).id);
        touched.title = QStringLiteral("Сигнатура %1").arg(i);
        model.save(std::move(touched));
        const ConversationRecord record = *model.record(asked);
        QElapsedTimer timer;
        timer.start();
        model.personSuggestions(record);
        rebuilt.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (int k = 0; k < 20; ++k) {
            timer.restart();
            model.personSuggestions(record);
            cached.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report("suggestion with the index rebuilt (1,000)", rebuilt, "< 50 ms");
    report("suggestion with the cached index (1,000)", cached, "< 1 ms");
    // Let the background writes end before the folder goes.
    await([](std::shared_ptr<ConversationLibrary> l, QString owner, QString id) -> QCoro::Task<> {
        co_await l->hasAudio(owner, id);
    }(library, kOwner, live));
    return 0;
}
