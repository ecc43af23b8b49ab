// The cost of choosing the prompt card above the notes: the history facts of a 500-entry
// history through the parsed-date cache, then the four rules, as the view does several times a
// frame (target under 0.2 ms per evaluation). Prints min, median and max.

#include <notes/prompts/notespromptcards.h>
#include <shared/transcriptsnapshot.h>

#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

using namespace vesko;
using namespace vesko::notes;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<SharedTranscriptSnapshot> history(500);
    const QDateTime start(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    // The entries run from oldest to newest, one hour apart, so 500 of them span almost 21 days.
    // Every seventh, starting with the first, has no text: 72 blank entries and 428 with text.
    for (int i = 0; i < int(history.size()); ++i) {
        auto &entry = history[std::size_t(i)];
        entry.id = QStringLiteral("note-%1").arg(i);
        entry.createdAt = start.addSecs(qint64(i) * 3600).toString(Qt::ISODateWithMs);
        entry.rawText = i % 7 == 0 ? QString() : QStringLiteral("Запись номер %1").arg(i);
    }
    NotesPromptRules::State state;
    state.welcomeBaseline = start.addDays(3);
    state.welcomeShownDay = QStringLiteral("2026-01-20");
    // Has to name the same day as inputs.now, which is 20 days after start. It is the day after
    // welcomeShownDay.
    const QString today = QStringLiteral("2026-01-21");

    PromptInputs inputs;
    inputs.accountID = QStringLiteral("acc");
    inputs.firstName = QStringLiteral("Аня");
    inputs.referralsSettled = true;
    inputs.hasLoadedStats = true;
    inputs.totalActiveDays = 20;
    inputs.hasReferrals = true;
    inputs.inviteLimit = 5;
    inputs.canInvite = true;
    inputs.now = start.addDays(20);

    TypedSettings settings;
    NotesPromptRules cards(settings);
    // Only the three fields taken from the history are written again on each call. The other
    // inputs, the state and the day stay fixed, so every timed run decides the same case.
    const auto evaluate = [&] {
        const auto &facts = cards.historyFacts(history);
        inputs.latestDictation = facts.latestDictation;
        inputs.nonBlankCount = facts.nonBlankCount;
        inputs.firstUse = facts.earliestDictation;
        return NotesPromptRules::decide(inputs, state, today);
    };
    const auto measure = [](const char *name, const std::function<int()> &work, const char *target) {
        (void)work(); // warms the parsed-date cache
        std::vector<double> ms;
        int sum = 0;
        for (int run = 0; run < 2000; ++run) {
            QElapsedTimer timer;
            timer.start();
            // The results are added up and printed, so the work can't be optimised away as unused.
            sum += work();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // Sorted for the extremes and the median; of 2,000 figures the median is ms[1000], the
        // upper of the two middle ones.
        std::sort(ms.begin(), ms.end());
        std::printf("%-56s min %8.4f ms  median %8.4f ms  max %8.4f ms  (target %s; %d)\n", name, ms.front(), ms[ms.size() / 2],
                    ms.back(), target, sum);
    };
    measure("four prompt rules over 500 entries, per evaluation", [&] { return int(evaluate()); }, "< 0.2 ms");
    // Calls PromptHistoryFacts::of directly and not through cards, so it times the facts being
    // gathered from the whole history, apart from anything cards may keep between calls.
    measure("history facts after a history change (cached dates)",
            [&] { return int(PromptHistoryFacts::of(history).nonBlankCount); }, "once per change");
    return 0;
}
