// The statistics page and the tempo sheet over a scripted application on a virtual clock:
// the refresh gates and renewals, the midnight roll, the reveal, the celebration, the texts,
// and the tempo sheet's stepping, loading of older weeks and periodic refresh.
#include "statisticstesthost.h"

#include "clock.h"

#include "statisticsworkspacemodel.h"
#include "tempoworkspacemodel.h"
#include "dailysummarysheet.h"
#include "virtualclock.h"

#include <coroutinetest.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;
using namespace vesko::statistics;
using namespace vesko::test;
using namespace std::chrono_literals;

namespace {

/// Wednesday 10 December 2025, 12:00 in Moscow.
const QDateTime kWednesday(QDate(2025, 12, 10), QTime(9, 0), Qt::UTC);

// Shared setup for the page tests. Time moves just when a test advances the virtual clock, so
// loads, bar growth and celebrations can be checked to the millisecond without real waiting.
class PageTest : public ::testing::Test {
protected:
    // Builds the model on the first call and returns the same one afterwards. Tests rely on this:
    // they fill in the host first, so the model is constructed over the state they prepared.
    StatisticsWorkspaceModel &page()
    {
        // The reduced motion lambda reads the fixture's field through this when it is called, so
        // it yields the current value and not a copy taken at construction.
        if (!m_page)
            m_page = std::make_unique<StatisticsWorkspaceModel>(StatisticsWorkspaceOptions{&host, &clock, [this] { return reduceMotion; }});
        return *m_page;
    }
    void settle() { clock.advance(0ms); }

    VirtualClock clock{kWednesday};
    FakeStatisticsHost host;
    bool reduceMotion = false;
    // Declared last so that it is destroyed first: the model holds pointers to the host and the
    // clock above and must not outlive them.
    std::unique_ptr<StatisticsWorkspaceModel> m_page;
};

TEST_F(PageTest, LoadsAtOnceAndEverySixtySeconds)
{
    host.loadedStats = true;
    page().appear();
    EXPECT_EQ(host.loads, 1);
    // The two advances straddle the boundary: nothing at 59 s, the second load at exactly 60 s.
    clock.advance(59s);
    EXPECT_EQ(host.loads, 1);
    clock.advance(1s);
    EXPECT_EQ(host.loads, 2);
    clock.advance(60s);
    EXPECT_EQ(host.loads, 3);
    page().disappear();
    clock.advance(300s);
    EXPECT_EQ(host.loads, 3) << "the task ends with the page";
}

// A gate is a condition that makes the refresh loop skip a pass without ending it. The table pairs
// each way of closing a gate with its reopening and says whether the reopening itself must load or
// the next minute's pass has to do it.
TEST_F(PageTest, EachGateSkipsAPassAndOnlySomeLiftingsRefreshAtOnce)
{
    struct Gate {
        const char *name;
        std::function<void(FakeStatisticsHost &, StatisticsWorkspaceModel &)> close, open;
        // True when lifting the gate must load at once, false when the load waits for the next 60
        // s pass.
        bool openingRefreshes;
    };
    // The two entries marked true announce the change, through refreshRequested or the host's
    // update. The last three flip a plain field with no signal, so nothing can happen before the
    // next pass. The tempo sheet tells the model directly and still must not load at once.
    const Gate gates[] = {
        {"inactive", [](auto &h, auto &) { h.active = false; }, [](auto &h, auto &) { h.active = true; Q_EMIT h.refreshRequested(); }, true},
        {"offline", [](auto &h, auto &) { h.update([](auto &x) { x.internet = false; }); }, [](auto &h, auto &) { h.update([](auto &x) { x.internet = true; }); }, true},
        {"tempo sheet", [](auto &, auto &p) { p.setTempoShown(true); }, [](auto &, auto &p) { p.setTempoShown(false); }, false},
        {"recording", [](auto &h, auto &) { h.recording = true; }, [](auto &h, auto &) { h.recording = false; }, false},
        {"transcribing", [](auto &h, auto &) { h.transcribing = true; }, [](auto &h, auto &) { h.transcribing = false; }, false},
        {"stats request", [](auto &h, auto &) { h.loadingStats = true; }, [](auto &h, auto &) { h.loadingStats = false; }, false},
    };
    for (const auto &gate : gates) {
        // A new clock, host and model for each gate keep the load counts from adding up across the
        // table; the fixture's own objects are not used here.
        VirtualClock gateClock{kWednesday};
        FakeStatisticsHost gateHost;
        gateHost.loadedStats = true;
        StatisticsWorkspaceModel model({&gateHost, &gateClock, {}});
        // The gate closes before the page appears, so the initial load has to be skipped as well
        // as the pass at 60 s.
        gate.close(gateHost, model);
        model.appear();
        gateClock.advance(60s);
        EXPECT_EQ(gateHost.loads, 0) << gate.name;
        gate.open(gateHost, model);
        EXPECT_EQ(gateHost.loads, gate.openingRefreshes ? 1 : 0) << gate.name;
        // One more minute must add exactly one load whichever way the gate opened: 1 becomes 2
        // after an immediate refresh, 0 becomes 1 otherwise. This shows that the skipped passes
        // did not stop the loop.
        gateClock.advance(60s);
        EXPECT_EQ(gateHost.loads, gate.openingRefreshes ? 2 : 1) << gate.name;
    }
}

// The clock never moves in this test, so a rise in the count comes from the change itself and not
// from the periodic pass.
TEST_F(PageTest, RefreshKeyChangesReloadAtOnce)
{
    host.loadedStats = true;
    page().appear();
    ASSERT_EQ(host.loads, 1);
    // A random id is certain to differ from the previous one, which is what marks the history as
    // changed.
    host.update([](auto &h) { h.history = QUuid::createUuid(); });
    EXPECT_EQ(host.loads, 2) << "a new transcript";
    host.update([](auto &h) { h.zone = QTimeZone("Asia/Tokyo"); });
    EXPECT_EQ(host.loads, 3) << "another time zone";
    Q_EMIT host.refreshRequested();
    EXPECT_EQ(host.loads, 4) << "activation, day change, zone change";
    host.update([](auto &h) { h.stats.totalWords = 10; });
    EXPECT_EQ(host.loads, 4) << "other changes keep the running task";
    // A new transcript while dictating does not load.
    host.recording = true;
    // The same kind of change loaded at once above; here the recording gate holds it back, and
    // clearing the flag afterwards does not make up for the missed load.
    host.update([](auto &h) { h.history = QUuid::createUuid(); });
    EXPECT_EQ(host.loads, 4);
    // Going offline does nothing; coming back refreshes.
    host.recording = false;
    host.update([](auto &h) { h.internet = false; });
    EXPECT_EQ(host.loads, 4);
    host.update([](auto &h) { h.internet = true; });
    EXPECT_EQ(host.loads, 5);
}

TEST_F(PageTest, AnAccountChangeClosesTheSheetsAndEndsTheCelebration)
{
    host.loadedStats = true;
    host.stats.serverStreak = 7;
    page().appear();
    // One second is enough for the bars to finish and the milestone check to run, yet well inside
    // the four seconds a celebration lasts.
    clock.advance(1s);
    ASSERT_EQ(page().celebration(), 7);
    page().setTempoShown(true);
    page().setNotificationsShown(true);
    page().setLanguagesShown(true);
    // Kept as a baseline, so the check below counts just the load caused by the account change.
    const int loads = host.loads;
    // The user stays the same and the generation alone changes; that already has to count as
    // another account.
    host.update([](auto &h) { h.generation = QStringLiteral("gen-2"); });
    EXPECT_FALSE(page().tempoShown());
    EXPECT_FALSE(page().notificationsShown());
    EXPECT_TRUE(page().languagesShown()) << "not reset by an account change";
    EXPECT_EQ(page().celebration(), std::nullopt);
    EXPECT_EQ(host.loads, loads + 1);
}

TEST_F(PageTest, MidnightRollsTheWeekAndRefreshes)
{
    // Sunday 14 December 2025, 23:59:30 in Moscow.
    VirtualClock late(QDateTime(QDate(2025, 12, 14), QTime(20, 59, 30), Qt::UTC));
    host.loadedStats = true;
    // The two days lie on either side of a week boundary, Sunday and Monday. The weekly total
    // therefore shows which week is displayed: 40 before midnight, 5 after it.
    host.stats.serverDailyWordCounts = std::map<QString, qint64>{{QStringLiteral("2025-12-14"), 40}, {QStringLiteral("2025-12-15"), 5}};
    StatisticsWorkspaceModel model({&host, &late, {}});
    model.appear();
    EXPECT_EQ(host.loads, 1);
    EXPECT_EQ(model.weekTotalValue(), 40);
    EXPECT_EQ(model.weekRangeTextValue(), QStringLiteral("8–14 декабря 2025 г."));
    // Lands exactly on midnight in Moscow, 30 s after the first load, so the second load cannot
    // come from the 60 s wait.
    late.advance(30s);
    EXPECT_EQ(host.loads, 2) << "the day changed";
    EXPECT_EQ(model.weekDays()[0].date.date(), QDate(2025, 12, 15));
    EXPECT_EQ(model.weekTotalValue(), 5);
    // This is 60 s after the page appeared. Had the old wait survived midnight, a third load would
    // show up here; it is due 30 s later, a full minute after the roll.
    late.advance(30s);
    EXPECT_EQ(host.loads, 2) << "the 60 s wait started again at midnight";
    late.advance(30s);
    EXPECT_EQ(host.loads, 3);
    late.advance(24h);
    // A day of one load per minute is 1440 passes on top of the 3 so far. The bound is 3 + 1440 -
    // 1 = 1442, which leaves room for one pass lost around the roll.
    EXPECT_GE(host.loads, 3 + 24 * 60 - 1) << "the loop runs on through the next midnight";
}

// Bar i starts growing 50 ms times i after the reveal: the first at 0 ms, the second at 50 ms, the
// seventh at 300 ms.
TEST_F(PageTest, RevealGrowsTheBarsOneAfterAnotherOnceReady)
{
    page().appear();
    EXPECT_FALSE(page().statsReady());
    EXPECT_FALSE(page().revealed());
    // A value-initialised array is seven zeros, so this compares the whole week at once.
    EXPECT_EQ(page().barGrowth(), (std::array<double, 7>{}));
    EXPECT_TRUE(page().tempoShowsSkeleton());
    host.update([](auto &h) { h.loadedStats = true; });
    EXPECT_TRUE(page().revealed());
    EXPECT_EQ(page().barGrowth()[0], 1);
    EXPECT_EQ(page().barGrowth()[1], 0);
    clock.advance(50ms);
    EXPECT_EQ(page().barGrowth()[1], 1);
    EXPECT_EQ(page().barGrowth()[2], 0);
    // Together with the 50 ms before, this makes 300 ms, the start of the last bar (6 × 50 ms).
    clock.advance(250ms);
    EXPECT_EQ(page().barGrowth()[6], 1);
    // Not ready again (another account online): everything goes back to zero.
    host.update([](auto &h) { h.loadedStats = false; });
    EXPECT_FALSE(page().revealed());
    EXPECT_EQ(page().barGrowth(), (std::array<double, 7>{}));
}

// Ready and known are separate states here. Offline or after a failed load the page counts as
// ready, so the skeletons end, while the figures stay unknown, so a zero is written as a dash.
// Figures that are not zero are shown either way.
TEST_F(PageTest, OfflineOrAfterAFailedLoadTheFiguresAtHandShowAndWhatIsNotKnownIsNoZero)
{
    host.internet = false;
    page().appear();
    EXPECT_TRUE(page().statsReady());
    EXPECT_TRUE(page().revealed());
    EXPECT_TRUE(page().figuresUnknown());
    // Nothing counted here is not "0 words": it is not known.
    EXPECT_EQ(page().wordsText(0), QStringLiteral("—"));
    EXPECT_EQ(page().savedText(0), QStringLiteral("—"));
    // 40 s is not zero, but it would be written as zero minutes, so it has to be treated like a
    // zero while the figures are unknown.
    host.update([](auto &h) { h.stats.totalSavedSeconds = 40; });
    EXPECT_EQ(page().savedText(page().totalSavedSeconds()), QStringLiteral("—")) << "less than a minute reads as \"0 мин\"";
    EXPECT_EQ(page().streakText(0), QStringLiteral("—"));
    EXPECT_EQ(page().streakSublineText(), QStringLiteral("нет данных сервиса"));
    EXPECT_EQ(page().weekWordsText(0), QStringLiteral("—"));
    EXPECT_TRUE(page().weekUnknown()) << "a week nobody counted is unknown, not seven zeros";
    EXPECT_EQ(host.loads, 0);
    // The transcript manager's own figures (cached, or counted from the notes on this
    // computer) are shown.
    host.update([](auto &h) { h.stats.totalWords = 1234567; h.stats.totalSavedSeconds = 3900; });
    // Thousands are grouped with a no-break space. The literal is typed with ordinary spaces and
    // converted, since the two look alike in the source.
    EXPECT_EQ(page().wordsText(page().totalWords()), QString::fromUtf8("1 234 567").replace(u' ', QChar(0x00A0)));
    // 3900 s is 65 minutes, hence one hour and five minutes.
    EXPECT_EQ(page().savedText(page().totalSavedSeconds()), QStringLiteral("1 ч 5 мин"));
    // A failed load online ends the skeletons too; the figures at hand stay, the zeros of
    // what nobody counted say "—", and the page offers to ask again.
    host.update([](auto &h) { h.internet = true; h.loadFailed = true; h.loadedStats = false; h.stats.serverStreak = 3; });
    EXPECT_TRUE(page().statsReady());
    EXPECT_TRUE(page().figuresUnknown());
    // The streak came through as 3, so it is displayed although the load failed; the fields below
    // were never filled in and read as dashes.
    EXPECT_EQ(page().streakText(page().streak()), QStringLiteral("3"));
    EXPECT_EQ(page().wordsText(page().totalWords()), QString::fromUtf8("1 234 567").replace(u' ', QChar(0x00A0)));
    for (const QString &text : {page().longestStreakTextValue(), page().bestDayText(), page().activeDaysText(), page().wordsPerSessionText()})
        EXPECT_EQ(text, QStringLiteral("—"));
    // The page's refresh keeps trying once a minute, and at once when asked.
    int before = host.loads;
    clock.advance(60s);
    // Only a rise is required, as the number of attempts within the minute is not fixed by this
    // test.
    EXPECT_GT(host.loads, before) << "no retry after the failed load";
    before = host.loads;
    page().retry();
    // A millisecond is enough for the retry to run and far too short for the periodic pass, so the
    // one extra load belongs to the retry.
    clock.advance(1ms);
    EXPECT_EQ(host.loads, before + 1) << "the retry did not ask again";
    // The service's figures: known again, zeros are zeros.
    host.update([](auto &h) { h.loadFailed = false; h.loadedStats = true; h.stats = {}; });
    EXPECT_FALSE(page().figuresUnknown());
    EXPECT_FALSE(page().weekUnknown());
    // The same calls with the same zeros gave dashes earlier; what differs is that the load has
    // now succeeded.
    EXPECT_EQ(page().wordsText(0), QStringLiteral("0"));
    EXPECT_EQ(page().streakText(0), QStringLiteral("0"));
}

// No time passes between appearing and the first checks, so the bars and the celebration have to
// reach their state without any animation delay.
TEST_F(PageTest, ReducedMotionShowsFinalStatesAtOnce)
{
    reduceMotion = true;
    host.loadedStats = true;
    host.stats.serverStreak = 31;
    page().appear();
    EXPECT_EQ(page().barGrowth(), (std::array<double, 7>{1, 1, 1, 1, 1, 1, 1}));
    // A streak of 31 celebrates 30: the milestone is the one already reached, not the streak
    // itself, so a day missed in between does not lose it.
    EXPECT_EQ(page().celebration(), 30) << "the milestone check follows at once";
    EXPECT_EQ(page().confettiTrigger(), 0) << "no confetti";
    clock.advance(4s);
    EXPECT_EQ(page().celebration(), std::nullopt);
}

TEST_F(PageTest, AMilestoneIsCelebratedOnceForFourSeconds)
{
    host.loadedStats = true;
    host.stats.serverStreak = 6;
    page().appear();
    clock.advance(1s);
    EXPECT_EQ(page().celebration(), std::nullopt);
    EXPECT_EQ(page().streakSublineText(), QStringLiteral("дней подряд"));
    // The streak crosses from 6, which is no milestone, to 7 while the page is open, so an update
    // alone has to start the celebration without reopening the page.
    host.update([](auto &h) { h.stats.serverStreak = 7; });
    EXPECT_EQ(page().celebration(), 7);
    EXPECT_EQ(page().celebrationText(), QStringLiteral("7 дней подряд!"));
    EXPECT_EQ(page().confettiTrigger(), 1);
    // The milestone is stored under the user as soon as the celebration starts. That record is
    // what keeps the reopened page below from celebrating 7 again.
    EXPECT_EQ(storedMilestones(host.settings, *host.user), (std::vector<int>{7}));
    EXPECT_EQ(page().flameLevelValue(), 3);
    // Stops one millisecond short of four seconds to pin the end of the celebration on both sides.
    clock.advance(3999ms);
    EXPECT_EQ(page().celebration(), 7);
    clock.advance(1ms);
    EXPECT_EQ(page().celebration(), std::nullopt);

    // Opening the page again does not celebrate again.
    page().disappear();
    page().appear();
    clock.advance(1s);
    EXPECT_EQ(page().celebration(), std::nullopt);
    EXPECT_EQ(page().confettiTrigger(), 1);

    // A page that goes away ends its celebration at once.
    host.update([](auto &h) { h.stats.serverStreak = 30; });
    EXPECT_EQ(page().celebration(), 30);
    page().disappear();
    EXPECT_EQ(page().celebration(), std::nullopt);
}

TEST_F(PageTest, NotReadyCountsTheStreakAsZeroAndSkipsTheMilestone)
{
    // A streak of 40 is past a milestone, so a page that trusted it before the statistics were
    // ready would celebrate and store it by mistake.
    host.stats.serverStreak = 40;
    page().appear();
    clock.advance(1s);
    EXPECT_EQ(page().streak(), 0);
    EXPECT_EQ(page().streakSublineText(), QStringLiteral("дней подряд"));
    EXPECT_EQ(page().celebration(), std::nullopt);
    EXPECT_TRUE(storedMilestones(host.settings, *host.user).empty());
    // Signed out: no milestone is read or stored.
    host.update([](auto &h) { h.user.reset(); h.loadedStats = true; });
    // The statistics are ready now, so the missing user is what keeps the celebration away.
    clock.advance(1s);
    EXPECT_EQ(page().celebration(), std::nullopt);
}

TEST_F(PageTest, AllTimeTextsAndLanguages)
{
    host.loadedStats = true;
    host.stats.longestStreak = 1500;
    host.stats.bestDayWords = 12;
    host.stats.totalActiveDays = 1500;
    host.stats.totalAudioSeconds = 0;
    // The expected share holds for both numbers of the pair: 300 of 400 and 3 of 4 are each 0.75.
    host.stats.serverLanguageStats = std::map<QString, UserStatsResponse::LanguageStat>{{QStringLiteral("ru"), {300, 3}}, {QStringLiteral("en"), {100, 1}}};
    page().appear();
    EXPECT_EQ(page().longestStreakTextValue(), QStringLiteral("1500 дн."));
    EXPECT_EQ(page().bestDayText(), QStringLiteral("12 слов"));
    EXPECT_EQ(page().activeDaysText(), QStringLiteral("1\u00A0500"));
    EXPECT_EQ(page().audioText(), QString()) << "no row without audio";
    host.update([](auto &h) { h.stats.totalAudioSeconds = 59; });
    EXPECT_EQ(page().audioText(), QStringLiteral("59 с"));
    EXPECT_EQ(page().languagesCaption(), QStringLiteral("Доля слов за всё время"));
    // The pointer is fetched once and used again after the update below, so the page must refill
    // the same row model and not replace it.
    auto *rows = page().languages();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(0), LanguageRowsModel::CardNameRole), QStringLiteral("Русский"));
    EXPECT_EQ(rows->data(rows->index(0), LanguageRowsModel::RatioRole).toDouble(), 0.75);
    EXPECT_EQ(rows->data(rows->index(1), LanguageRowsModel::LastRole), true);
    // Resetting the optional means no language figures at all; the rows have to empty and the
    // caption has to change with them.
    host.update([](auto &h) { h.stats.serverLanguageStats.reset(); });
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(page().languagesCaption(), QStringLiteral("Распределение появится после первой диктовки."));
}

// Here the load succeeded, so the dash depends on each field being absent and not on the page's
// overall unknown state.
TEST_F(PageTest, FiguresTheReplyLeftOutReadAsADash)
{
    // A reply with the required fields only: the streak is known, the lifetime figures are not.
    host.loadedStats = true;
    host.stats.serverStreak = 1;
    page().appear();
    const QString dash = QStringLiteral("—");
    EXPECT_EQ(page().longestStreakTextValue(), dash);
    EXPECT_EQ(page().bestDayText(), dash);
    EXPECT_EQ(page().activeDaysText(), dash);
    EXPECT_EQ(page().wordsPerSessionText(), dash);
    // Missing audio gives an empty string and not a dash, because the row is left out altogether.
    EXPECT_EQ(page().audioText(), QString());
    // A zero the service did send is a zero.
    host.update([](auto &h) { h.stats.longestStreak = 0; h.stats.totalActiveDays = 0; });
    EXPECT_EQ(page().longestStreakTextValue(), QStringLiteral("0 дн."));
    EXPECT_EQ(page().activeDaysText(), QStringLiteral("0"));
}

// --- tempo -----------------------------------------------------------------------------------

/// Pages of the tempo history: the newest page, or the weeks before a day.
class ScriptedSpeechService final : public SpeechSpeedHistoryService {
public:
    // Answers from the two prepared pages: without a day it returns the newest page, with one the
    // older page. The day itself is recorded but not used to filter, so a test must prepare the
    // older page that fits its request.
    QCoro::Task<SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString, QString, std::optional<QString> before) override
    {
        // Recorded before the failure check, so failed attempts are counted too.
        requests.append(before.value_or(QStringLiteral("none")));
        // Thrown inside a coroutine, the exception is kept in the task and reaches the caller when
        // it awaits the result.
        if (fails)
            throw std::runtime_error("offline");
        SpeechSpeedHistoryResponse reply = before ? older : newest;
        co_return reply;
    }
    SpeechSpeedHistoryResponse newest, older;
    QStringList requests;
    bool fails = false;
};

// Builds a week whose figures agree with each other. For 80 words per minute over the default
// 600000 ms it stores 800 words, and the average worked back from them is 80 again. Without a rate
// the counters stay at their defaults, which makes a week without dictations.
SpeechSpeedWeek tempoWeek(const QDate &monday, std::optional<qint64> wpm, qint64 count = 6, qint64 ms = 600000)
{
    SpeechSpeedWeek w;
    w.weekStart = monday.toString(Qt::ISODate);
    w.weekEnd = monday.addDays(6).toString(Qt::ISODate);
    // The week counts as complete unless a test moves this date back, as the one on texts and
    // states does for the running week.
    w.throughDate = w.weekEnd;
    if (wpm) {
        w.audioDurationMs = ms;
        w.transcriptCount = count;
        w.wordCount = *wpm * ms / 60000;
        w.avgWpm = w.wordCount * 60000 / ms;
    }
    return w;
}

// Weeks run from oldest to newest, and the rate is 80 plus the distance from the newest. Three
// weeks ending on 8 December give 24 November at 82, 1 December at 81 and 8 December at 80. The
// optional oldest day tells the model how far back history reaches.
SpeechSpeedHistoryResponse tempoPage(int count, const QDate &newestMonday, std::optional<QString> oldest = std::nullopt)
{
    SpeechSpeedHistoryResponse r;
    for (int i = count - 1; i >= 0; --i)
        r.weeks.push_back(tempoWeek(newestMonday.addDays(-7 * i), 80 + i));
    r.timezone = QStringLiteral("Europe/Moscow");
    r.generatedAt = QStringLiteral("2025-12-10T09:00:00Z");
    r.oldestWeekStart = oldest;
    r.lifetimeAvgWpm = 95;
    return r;
}

class TempoTest : public ::testing::Test {
protected:
    TempoTest()
    {
        // Sends the model's refresh requests through the host's real store to the scripted
        // service, so merging of pages and error handling are exercised too. The lambda reads user
        // and generation at the time of the call.
        host.onSpeechRefresh = [this](std::optional<QString> before) -> QCoro::Task<> {
            co_await host.store.refresh(*host.user, *host.generation, QStringLiteral("Europe/Moscow"), before, service, QStringLiteral("http://x"),
                                        QStringLiteral("t"));
        };
    }
    QString start(int index) const { return tempo.loadedWeeks()[std::size_t(index)].weekStart; }
    // Writes the visible window as positions in the loaded weeks, counted from 1, so that an
    // expectation can read "5,6,7,8,9,10" instead of listing dates.
    QString visible() const
    {
        QStringList out;
        for (const auto &w : tempo.visibleWeeks())
            out.append(QString::number(1 + std::distance(tempo.loadedWeeks().begin(),
                                                             std::find(tempo.loadedWeeks().begin(), tempo.loadedWeeks().end(), w))));
        return out.join(u',');
    }
    int selectedNumber() const
    {
        // The optional is dereferenced below without a check, so call this only when weeks are
        // loaded and one is selected.
        const auto s = tempo.selectedWeek();
        const auto &weeks = tempo.loadedWeeks();
        return int(std::find(weeks.begin(), weeks.end(), *s) - weeks.begin()) + 1;
    }

    VirtualClock clock{kWednesday};
    FakeStatisticsHost host;
    ScriptedSpeechService service;
    // Declared after the host, clock and service, so it is destroyed before the objects it works
    // with.
    TempoWorkspaceModel tempo{{&host, &clock, {}}};
};

TEST_F(TempoTest, TenWeeksSteppedBackAndForth)
{
    service.newest = tempoPage(10, QDate(2025, 12, 8));
    tempo.appear();
    ASSERT_EQ(tempo.loadedWeeks().size(), 10u);
    EXPECT_EQ(selectedNumber(), 10);
    EXPECT_EQ(visible(), QStringLiteral("5,6,7,8,9,10"));
    EXPECT_FALSE(tempo.forwardEnabled());
    // Five steps take the selection from 10 to 5, the left edge of the six visible weeks. The
    // window must not move while the selection is still inside it.
    for (int i = 0; i < 5; ++i)
        tempo.step(-1);
    EXPECT_EQ(selectedNumber(), 5);
    EXPECT_EQ(visible(), QStringLiteral("5,6,7,8,9,10"));
    // Week 4 lies outside the window, which shifts by just the one week needed to show it.
    tempo.step(-1);
    EXPECT_EQ(selectedNumber(), 4);
    EXPECT_EQ(visible(), QStringLiteral("4,5,6,7,8,9"));
    for (int i = 0; i < 5; ++i)
        tempo.step(+1);
    EXPECT_EQ(selectedNumber(), 9);
    EXPECT_EQ(visible(), QStringLiteral("4,5,6,7,8,9"));
    tempo.step(+1);
    EXPECT_EQ(selectedNumber(), 10);
    EXPECT_EQ(visible(), QStringLiteral("5,6,7,8,9,10"));
    // Already at the newest week, a further step forward has no effect.
    tempo.step(+1);
    EXPECT_EQ(selectedNumber(), 10);
}

TEST_F(TempoTest, OneWeekAndOlderPagesOnDemand)
{
    service.newest = tempoPage(1, QDate(2025, 12, 8));
    tempo.appear();
    EXPECT_EQ(visible(), QStringLiteral("1"));
    EXPECT_FALSE(tempo.backEnabled()) << "no older week reported";
    const auto [from, to] = tempo.xDomain();
    // A single point has no span of its own, so the axis is given a fixed width of two days.
    EXPECT_EQ(from.secsTo(to), 2 * 86400);

    service.newest = tempoPage(2, QDate(2025, 12, 8), QStringLiteral("2025-10-06"));
    // Goes through the host and not the model, so the selection has to follow data that arrives by
    // itself.
    runTask(host.refreshSpeechSpeedHistory(std::nullopt));
    tempo.step(-1);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-12-01"));
    // The first loaded week is selected, yet going back stays possible because the reply reported
    // history reaching to 6 October.
    ASSERT_TRUE(tempo.backEnabled());
    service.older = tempoPage(3, QDate(2025, 11, 24), QStringLiteral("2025-10-06"));
    tempo.step(-1);
    // The day sent is the start of the oldest loaded week. The reply holds 10, 17 and 24 November,
    // which join the two loaded weeks to make five.
    EXPECT_EQ(service.requests.back(), QStringLiteral("2025-12-01"));
    EXPECT_EQ(tempo.loadedWeeks().size(), 5u);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-11-24")) << "the newest of the older weeks";

    // An older page that brings nothing older leaves the selection.
    tempo.select(0);
    // This page repeats 10 November, which is already loaded and selected, so there is no older
    // week to move to.
    service.older = tempoPage(1, QDate(2025, 11, 10), QStringLiteral("2025-10-06"));
    tempo.step(-1);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-11-10"));

    // A result after an account change is not used for selecting.
    service.older = tempoPage(2, QDate(2025, 11, 3), QStringLiteral("2025-10-06"));
    host.onSpeechRefresh = [this](std::optional<QString> before) -> QCoro::Task<> {
        // The revision changes after the model has sent its request and before the reply is
        // stored, which imitates an account switch in mid-flight. The page does contain older
        // weeks, so an unguarded model would move the selection.
        host.revision = QUuid::createUuid();
        co_await host.store.refresh(*host.user, *host.generation, QStringLiteral("Europe/Moscow"), before, service, QStringLiteral("http://x"),
                                    QStringLiteral("t"));
    };
    tempo.step(-1);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-11-10"));
}

TEST_F(TempoTest, RefreshesEveryMinuteOnlyWhileTheNewestWeekIsShown)
{
    service.newest = tempoPage(3, QDate(2025, 12, 8));
    tempo.appear();
    EXPECT_EQ(service.requests.size(), 1);
    clock.advance(60s);
    EXPECT_EQ(service.requests.size(), 2);
    // Leaving the newest week suspends the periodic requests; coming back does not send one at
    // once, it just lets the next pass through.
    tempo.step(-1);
    clock.advance(60s);
    EXPECT_EQ(service.requests.size(), 2) << "an older week is shown";
    tempo.step(+1);
    host.active = false;
    clock.advance(60s);
    EXPECT_EQ(service.requests.size(), 2) << "in the background";
    host.active = true;
    host.internet = false;
    clock.advance(60s);
    EXPECT_EQ(service.requests.size(), 2) << "offline";
    host.internet = true;
    clock.advance(60s);
    // Exactly one more request: the passes skipped while hidden or offline are not made up for.
    EXPECT_EQ(service.requests.size(), 3);
    tempo.disappear();
    clock.advance(600s);
    EXPECT_EQ(service.requests.size(), 3);
}

TEST_F(TempoTest, TextsOfTheSelectedWeekAndTheStates)
{
    EXPECT_EQ(tempo.state(), TempoWorkspaceModel::State::Empty);
    service.fails = true;
    tempo.appear();
    // A failure with nothing loaded is not a state of its own: the sheet stays empty and the error
    // text carries the reason.
    EXPECT_EQ(tempo.state(), TempoWorkspaceModel::State::Empty);
    EXPECT_EQ(tempo.errorTextValue(), QString::fromUtf8(SpeechSpeedHistoryStore::kLoadFailedText));

    auto reply = tempoPage(3, QDate(2025, 12, 8));
    reply.weeks[1] = tempoWeek(QDate(2025, 12, 1), std::nullopt);
    // Four transcripts instead of the helper's usual six, and a week that ends today: the rate is
    // shown, but there is no persona yet and sharing is off.
    reply.weeks[2] = tempoWeek(QDate(2025, 12, 8), 100, 4);
    reply.weeks[2].throughDate = QStringLiteral("2025-12-10");
    service.newest = reply;
    service.fails = false;
    tempo.retry();
    EXPECT_EQ(tempo.state(), TempoWorkspaceModel::State::Ready);
    EXPECT_EQ(tempo.personaTitleText(), QStringLiteral("Знакомимся с твоим темпом"));
    EXPECT_EQ(tempo.rateText(), QStringLiteral("100"));
    EXPECT_FALSE(tempo.canShare());
    EXPECT_TRUE(tempo.showsShareRule());
    EXPECT_EQ(tempo.weekStatus(), QStringLiteral("Неделя ещё идёт"));
    EXPECT_EQ(tempo.rangeLabelText(), QStringLiteral("8–14 декабря"));
    EXPECT_EQ(tempo.lifetimeText(), QStringLiteral("95 сл/мин"));

    tempo.step(-1);
    EXPECT_EQ(tempo.personaTitleText(), QStringLiteral("Без диктовок"));
    EXPECT_EQ(tempo.rateText(), QStringLiteral("—"));
    EXPECT_FALSE(tempo.hasRate());
    EXPECT_FALSE(tempo.canShare());
    // The hint about the sharing rule belongs to a week that has some dictations; an empty week
    // shows neither the button nor the hint.
    EXPECT_FALSE(tempo.showsShareRule());
    EXPECT_EQ(tempo.weekStatus(), QStringLiteral("Без диктовок"));

    tempo.step(-1);
    EXPECT_EQ(tempo.personaTitleText(), QStringLiteral("Рассказчик"));
    EXPECT_EQ(tempo.personaIdentifierText(), QStringLiteral("storyteller"));
    EXPECT_TRUE(tempo.canShare());
    EXPECT_EQ(tempo.weekStatus(), QStringLiteral("Итог недели"));
    // The line never bridges a week without dictations.
    EXPECT_EQ(tempo.seriesIndex(tempo.loadedWeeks()[0]), 0);
    // Weeks 0 and 2 have rates with an empty week between them, so they get different series
    // numbers and are drawn as separate lines.
    EXPECT_EQ(tempo.seriesIndex(tempo.loadedWeeks()[2]), 1);
}

TEST_F(TempoTest, ThePickOnTheChartTakesTheNearestWeekAndTheOlderOnATie)
{
    service.newest = tempoPage(4, QDate(2025, 12, 8));
    tempo.appear();
    // Half a week is 302400 s, so this moment is equally far from 24 November and 1 December. One
    // second more, further down, tips the choice to the later week.
    const QDateTime midway = SpeechSpeedWeek::parseDay(u"2025-11-24")->addSecs(7 * 86400 / 2);
    tempo.setSelectedDate(midway);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-11-24"));
    // The picked moment is kept as given and not snapped to the week's start.
    EXPECT_EQ(tempo.selectedDate(), midway);
    tempo.setSelectedDate(midway.addSecs(1));
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-12-01"));
    tempo.setSelectedDate(std::nullopt);
    EXPECT_EQ(tempo.selection(), QStringLiteral("2025-12-01")) << "clearing the pick keeps the week";
    const auto [lower, upper] = tempo.yDomain();
    EXPECT_EQ(lower, 60);
    EXPECT_EQ(upper, 120);
}

// The page never appears in this test: the card reads the store directly and follows it without
// the refresh loop.
TEST_F(PageTest, TheTempoCardFollowsTheStoreForThisAccountAndZone)
{
    host.loadedStats = true;
    EXPECT_EQ(page().tempoFigure(), QStringLiteral("—"));
    EXPECT_EQ(page().tempoPersonaLine(), QStringLiteral("С учётом пауз"));
    EXPECT_EQ(page().tempoAccessibleValue(), QStringLiteral("Пока нет данных"));
    ScriptedSpeechService service;
    service.newest = tempoPage(2, QDate(2025, 12, 8));
    runTask(host.store.refresh(*host.user, *host.generation, QStringLiteral("Europe/Moscow"), std::nullopt, service, QStringLiteral("http://x"),
                               QStringLiteral("t")));
    // The newest week of the page has the rate 80; the older one has 81.
    EXPECT_EQ(page().tempoFigure(), QStringLiteral("80"));
    EXPECT_EQ(page().tempoPersonaLine(), QStringLiteral("Рассказчик"));
    EXPECT_EQ(page().tempoAccessibleValue(), QStringLiteral("80 слов в минуту"));
    // The store still holds the figures loaded for Moscow. They must be hidden and not relabelled,
    // since week boundaries depend on the zone.
    host.update([](auto &h) { h.zone = QTimeZone("Asia/Tokyo"); });
    EXPECT_EQ(page().tempoFigure(), QStringLiteral("—")) << "loaded for another time zone";
}

// --- the daily summary sheet ----------------------------------------------------------------

TEST(DailySummarySheet, CopiesTheRawTextAndTheLabelReturnsAfterTheFirstPress)
{
    VirtualClock clock{kWednesday};
    QStringList copies;
    DailySummarySheetModel sheet({&clock, [&](const QString &text) { copies.append(text); }});
    const QString raw = QStringLiteral("- **Работа**: код;\n__Важная мысль__: отдых");
    sheet.setSummary(QStringLiteral("2025-12-03"), raw, 120, 0);
    EXPECT_EQ(sheet.dateLine(), QStringLiteral("среда, 3 декабря 2025"));
    // The second figure is 0 and yields no chip, so just the word count remains.
    EXPECT_EQ(sheet.chips(), QStringList{QStringLiteral("120 слов")});
    auto *blocks = sheet.blocks();
    ASSERT_EQ(blocks->rowCount(), 3);
    EXPECT_EQ(blocks->data(blocks->index(1), DailySummaryBlocksModel::KindRole), QStringLiteral("point"));
    EXPECT_EQ(blocks->data(blocks->index(1), DailySummaryBlocksModel::TopicRole), QStringLiteral("Работа"));
    // The source has this word in lower case; the block capitalises it once the topic in front has
    // been split off.
    EXPECT_EQ(blocks->data(blocks->index(2), DailySummaryBlocksModel::TextRole), QStringLiteral("Отдых"));

    sheet.copy();
    EXPECT_EQ(copies, QStringList{raw}) << "the markers are copied as written";
    EXPECT_TRUE(sheet.copied());
    // The second press comes 1 s after the first and must not extend the label: 1000 + 499 ms
    // still shows it, 1500 ms ends it.
    clock.advance(1s);
    sheet.copy();
    clock.advance(499ms);
    EXPECT_TRUE(sheet.copied());
    clock.advance(1ms);
    EXPECT_FALSE(sheet.copied()) << "1.5 s after the first press";
    // Moves to 2.5 s, when a period counted from the second press would end, to show that the
    // label does not come back.
    clock.advance(1s);
    EXPECT_FALSE(sheet.copied());

    // Without metadata: no chips, the middle dot, an empty text to copy.
    sheet.setSummary(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(sheet.dayNumber(), QStringLiteral("·"));
    EXPECT_TRUE(sheet.chips().isEmpty());
    EXPECT_EQ(sheet.blocks()->rowCount(), 0);
    sheet.copy();
    // Copying still calls the callback when there is no summary, and hands it an empty string.
    EXPECT_EQ(copies.back(), QString());
}

} // namespace
