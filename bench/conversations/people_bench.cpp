// The people and voice screens at their largest: over 1,000 conversations and 300 people, the
// person page, the unnamed-voices page and the namer opened from nothing (every list read
// again, the voice index warm and rebuilt). Prints min and mean.

#include "benchrecords.h"
#include "benchreport.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/people/personscreens.h>
#include <conversations/people/speakernamer.h>
#include <conversations/records/conversationlibrary.h>

#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

// Pumps the main thread's event loop until the task has run, so that main can stay an ordinary
// function. Task and flag go in as parameters rather than captures: a coroutine keeps its
// parameters in its own frame, while the lambda object is gone after this statement.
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

// The number is padded with zeros to twelve digits, so 7 gives an ID ending in 000000000007. The
// records, the directory and the person page meet through these IDs, so all three must build them
// here.
QString personID(int n) { return QStringLiteral("a1000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Milliseconds from a nanosecond clock: 2,500,000 ns gives 2.5. Objects local to the step are
// destroyed inside it, so their teardown counts too.
double timed(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto library = std::make_shared<ConversationLibrary>(dir.path());
    std::printf("writing 1,000 conversations of ten minutes and 300 people...\n");
    std::fflush(stdout);
    // A fixed seed repeats the same prints from run to run, which keeps timings comparable.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1);
    const ConversationRecord base = bench::benchRecord(0, 600);
    for (int n = 0; n < 1000; ++n) {
        ConversationRecord r = base;
        r.id = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Разговор %1").arg(n);
        // Each record is a minute older than the one before: n = 0 is the newest and n = 999 lies
        // 999 minutes back.
        r.created = r.created.addSecs(-60 * n);
        // Two voices with people, two without a name; every voice has a print.
        for (int speaker = 0; speaker < 4; ++speaker) {
            QList<float> print;
            for (int i = 0; i < 64; ++i)
                print.append(noise(random));
            r.voicePrints[speaker] = print;
        }
        // Neighbouring conversations share a person, and the modulo closes the ring: n = 299 has
        // people 299 and 0. Each person thus appears in six to eight conversations. Speakers 2 and
        // 3 stay out of both maps, which makes the 2,000 unnamed voices.
        r.speakerPeople = {{0, personID(n % 300)}, {1, personID((n + 1) % 300)}};
        r.speakerNames = {{0, QStringLiteral("Человек %1").arg(n % 300)}, {1, QStringLiteral("Человек %1").arg((n + 1) % 300)}};
        ConversationSummary summary;
        summary.overview = QStringLiteral("Обсудили планы");
        summary.items = {QStringLiteral("Отправить смету")};
        summary.highlights = {{QStringLiteral("Мысль"), 0, r.turns.first().start, 0}};
        r.summary = summary;
        await(library->save(r));
    }
    ConversationDirectory people;
    // The same 300 IDs and names as in the records, so every linked speaker has an entry in the
    // directory.
    for (int n = 0; n < 300; ++n)
        people.people.append({personID(n), QStringLiteral("Человек %1").arg(n), false, std::nullopt, QDateTime::currentDateTimeUtc()});
    await(library->saveDirectory(people, bench::kBenchOwner));

    TypedSettings defaults;
    ConversationsModel model(library, defaults);
    model.setAccount(bench::kBenchOwner);
    // Both conditions must hold before anything is timed, or the rest of the load would run into
    // the first measurements.
    while (model.isLoadingLibrary() || model.records().size() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("%lld conversations, %lld people loaded\n", qint64(model.records().size()), qint64(model.directory().people.size()));

    // The first suggestion builds the voice index; the pages below then find it warm.
    std::vector<double> index;
    // Speaker 2 has no person in any record. There is one sample only, since a second call would
    // no longer include building the index.
    index.push_back(timed([&] { model.lookalikePerson(2, model.records().first()); }));
    report("voice index built (first look-alike)", index, "-");

    std::vector<double> personPage, unnamedPage, namer;
    for (int run = 0; run < 10; ++run) {
        // A new page object each run, so nothing held by the previous page shortens the next
        // opening. The step of 17 picks ten different people: 0, 17, 34 and so on to 153.
        personPage.push_back(timed([&] {
            ConversationPersonModel page;
            page.setEngine(&model);
            page.setPersonID(personID(run * 17 % 300));
        }));
        unnamedPage.push_back(timed([&] {
            UnnamedVoices page;
            page.setEngine(&model);
        }));
        namer.push_back(timed([&] {
            SpeakerNamerModel panel;
            panel.setEngine(&model);
            // Ten different records, at positions 0, 97, 194 and so on to 873.
            panel.setRecordID(model.records()[run * 97 % 1000].id);
            panel.setSpeaker(2);
        }));
    }
    report("person page opened (1,000 conversations)", personPage, "< 100 ms");
    report("unnamed voices opened (40 of 2,000)", unnamedPage, "< 100 ms");
    report("namer opened (300 people)", namer, "< 50 ms");
    return 0;
}
