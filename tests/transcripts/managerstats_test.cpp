// The transcript manager's statistics: shared requests, server figures and achievements, the
// analytics cache, device-only and local figures; and the manager's search pages.

#include "managertesthelpers.h"

#include "iso8601.h"
#include "recordcoding.h"

using namespace vesko;
using namespace vesko::test;

namespace {

// Stands in for the achievement service with scripted answers: a test fills `unlock` and
// `unlocked` before applying statistics, then reads `loads` and `notifications` to see what the
// manager did with them. No rule is evaluated here, so the ids and times a test sets are exactly
// what the manager receives.
class FakeAchievements : public TranscriptAchievements {
public:
    // `loadServerDefinitions` leaves this false, so `loads` counts requests for the definitions
    // without the fake ever claiming to have them.
    bool loaded = false;
    int loads = 0;
    // Ids that `evaluate` hands back whatever the figures are; `unlocked` is the separate list of
    // ids with times, and may hold one id more than once.
    std::vector<QString> unlock;
    std::vector<std::pair<QString, QString>> unlocked;
    struct Notification {
        std::vector<QString> ids;
        std::map<QString, QString> times;
        bool system;
    };
    std::vector<Notification> notifications;

    bool hasLoadedServerDefinitions() const override { return loaded; }
    QCoro::Task<> loadServerDefinitions() override
    {
        ++loads;
        co_return;
    }
    std::vector<QString> evaluate(const UserStatsResponse &, bool both) override
    {
        // The manager must pass false here; a call with true fails the running test even if its
        // own checks hold.
        EXPECT_FALSE(both);
        return unlock;
    }
    std::vector<std::pair<QString, QString>> unlockedAchievements() const override { return unlocked; }
    void addAchievementNotifications(const std::vector<QString> &ids, const std::map<QString, QString> &times, bool system) override
    {
        notifications.push_back({ids, times, system});
    }
};

class StatsTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        makeManagerWithAchievements();
    }
    // Replaces the fixture's manager with one wired to `achievements`. Pending work is drained
    // before the old manager goes, and the session is set last, on the new one. The stores, clock
    // and achievements are passed as plain pointers to fixture members, so the manager works on
    // the same objects the tests inspect.
    void makeManagerWithAchievements()
    {
        drain();
        manager.reset();
        TranscriptManagerOptions options;
        options.api = api;
        options.stats = statsService;
        options.offline = offline;
        options.defaults = &defaults;
        options.caches = &caches;
        options.automaticallySyncLocalUsage = false;
        options.clock = &clock;
        options.databaseOptions.audioFiles = audio;
        options.databaseOptions.clock = &clock;
        // Day boundaries must not depend on the machine: 2026-03-01T07:00Z has to count as 1 March
        // for the today and per-day figures below.
        options.timeZone = QTimeZone::utc();
        options.achievements = &achievements;
        manager = std::make_unique<TranscriptManager>(options);
        manager->setSession(&session);
    }
    // Sets four figures only. Streaks, audio seconds and per-day counts stay unset, which the
    // tests of missing figures rely on.
    static UserStatsResponse reply(qint64 today, qint64 total)
    {
        UserStatsResponse r;
        r.todayWords = today;
        r.totalWords = total;
        r.todaySavedSeconds = 1;
        r.totalSavedSeconds = 2;
        return r;
    }
    FakeAchievements achievements;
};

TEST_F(StatsTest, CallersShareOneRequestAndAskForOneMoreFetch)
{
    signIn();
    auto gate = std::make_shared<AsyncEvent>();
    // Holds the service's answer back until `gate->set()`, so the test decides what happens while
    // a fetch is in flight.
    statsService->gates["stats"] = gate;
    int served = 0;
    statsService->stats = [&] { return reply(++served, 100); };
    auto first = manager->requestStats(std::nullopt);
    // The first fetch must have reached the service before the others ask; otherwise they might
    // join it before it began, and the count below would prove nothing.
    spinUntil([&] { return statsService->count("stats") == 1; });
    auto second = manager->requestStats(std::nullopt);
    auto third = manager->requestStats(clock.wallNow().addSecs(-60));
    gate->set();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(std::move(third)));
    // Three callers, two fetches: the second and third arrive while the first is in flight and
    // share a single follow-up. `served` goes from 1 to 2, so all three see 2 words today.
    EXPECT_EQ(statsService->count("stats"), 2);
    EXPECT_EQ(manager->statistics().todayWords, 2) << "every caller gets the last fetch";
    EXPECT_TRUE(manager->hasLoadedServerStats());

    // Statistics fetched at or after `since` are good enough.
    EXPECT_TRUE(runTask(manager->requestStats(clock.wallNow().addSecs(-1))));
    EXPECT_EQ(statsService->count("stats"), 2);
    // Now the last fetch is five seconds older than the requested bound, which forces a third one.
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(runTask(manager->requestStats(clock.wallNow())));
    EXPECT_EQ(statsService->count("stats"), 3);
}

TEST_F(StatsTest, AReplyForAnOldAccountIsDropped)
{
    signIn();
    auto gate = std::make_shared<AsyncEvent>();
    statsService->gates["stats"] = gate;
    statsService->stats = [] { return reply(5, 50); };
    auto request = manager->requestStats(std::nullopt);
    spinUntil([&] { return statsService->count("stats") == 1; });
    // The account changes while account A's reply is still held, so the reply arrives under B. It
    // must reach neither the statistics nor A's cache, and the caller gets false.
    session.user = kAccountB;
    manager->activateAccount(kAccountB);
    gate->set();
    EXPECT_FALSE(runTask(std::move(request)));
    EXPECT_EQ(manager->statistics().todayWords, 0);
    EXPECT_FALSE(manager->hasLoadedServerStats());
    EXPECT_FALSE(caches.contains(QStringLiteral("Vesko.transcriptAnalyticsCache.") + kAccountA));

    // Without a token the request fails before the service is called, so the count stays at 1.
    session.token.reset();
    EXPECT_FALSE(runTask(manager->requestStats(std::nullopt)));
    EXPECT_EQ(statsService->count("stats"), 1);
}

TEST_F(StatsTest, ServerFiguresAchievementsAndTheCache)
{
    signIn();
    // The store's words of the last week fill in when the reply has no per-day counts.
    auto local = snap(uuidN(1), "2026-03-01T07:00:00.000Z", "раз два три");
    local.wordCount = 3;
    runTask(manager->transcriptDB()->mergeRemoteItems({local}));
    achievements.unlock = {"a", "b"};
    // Id `a` appears with two times; the notification must carry the earlier one, 1 February.
    achievements.unlocked = {{"a", "2026-03-01T08:00:00Z"}, {"a", "2026-02-01T08:00:00Z"}, {"b", "2026-03-01T08:00:00Z"}};

    auto r = reply(7, 70);
    // An empty map is not the same as an unset one: the reply has the field but no days. The
    // store's three words then fill 1 March, while `todayWords` remains the reply's 7.
    r.dailyWordCounts = std::map<QString, qint64>{};
    runTask(manager->applyServerStats(r, clock.wallNow()));
    drain();
    const auto &s = manager->statistics();
    EXPECT_EQ(s.todayWords, 7);
    EXPECT_EQ(s.serverStreak, 0);
    EXPECT_FALSE(s.longestStreak) << "a figure the reply left out stays unknown";
    EXPECT_FALSE(s.totalAudioSeconds);
    ASSERT_TRUE(s.serverDailyWordCounts);
    EXPECT_EQ(s.serverDailyWordCounts->at("2026-03-01"), 3);
    EXPECT_EQ(s.recentSpeechObservedAt, clock.wallNow());
    EXPECT_TRUE(manager->hasLoadedServerStats());

    EXPECT_EQ(achievements.loads, 1);
    ASSERT_EQ(achievements.notifications.size(), 1u);
    // Two ids at once still raise a system notification; the same call with three ids, further
    // down, does not.
    EXPECT_TRUE(achievements.notifications[0].system);
    EXPECT_EQ(achievements.notifications[0].times.at("a"), "2026-02-01T08:00:00Z");

    // The cache keeps the reply as it came: absent stays absent, empty stays empty.
    const auto cache = manager->loadAnalyticsCache(kAccountA.toUpper());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->todayWords, 7);
    // The statistics show 0 for the missing streak, but that default must not leak into the cache.
    EXPECT_FALSE(cache->serverStreak);
    ASSERT_TRUE(cache->serverDailyWordCounts);
    EXPECT_TRUE(cache->serverDailyWordCounts->empty());

    // Three at once: in-app only.
    achievements.unlock = {"a", "b", "c"};
    runTask(manager->applyServerStats(r, clock.wallNow()));
    ASSERT_EQ(achievements.notifications.size(), 2u);
    EXPECT_FALSE(achievements.notifications[1].system);
}

TEST_F(StatsTest, AnalyticsCacheRules)
{
    signIn();
    CachedTranscriptAnalytics cache;
    cache.userID = kAccountA.toUpper();
    cache.todayWords = 4;
    cache.totalWords = 40;
    cache.avgWpm = 120;
    cache.recentAvgWpm = 130;
    cache.recentSpeechSamples = 5;
    cache.recentSpeechObservedAt = clock.wallNow().addDays(-1);
    // Writes an entry straight into the cache store, past `saveAnalyticsCache`, so a test can
    // plant figures under either key and for any owner.
    const auto store = [&](const QString &key, const CachedTranscriptAnalytics &value) {
        caches.setValue(key, QByteArray::fromStdString(coding::encodeText(value, coding::KeyStyle::plain)));
    };
    // Only the older key, written for the same account in other letters: used.
    store(QStringLiteral("Vesko.transcriptAnalyticsCache"), cache);
    EXPECT_TRUE(manager->restoreCachedAnalytics());
    EXPECT_EQ(manager->statistics().totalWords, 40);
    EXPECT_EQ(manager->statistics().avgWpm, 120);
    EXPECT_FALSE(manager->statistics().recentAvgWpm) << "observed yesterday";
    EXPECT_EQ(manager->statistics().serverStreak, 0);

    // The older key is shared between accounts, so the `userID` inside decides: B's figures must
    // not be shown to A.
    cache.userID = kAccountB;
    store(QStringLiteral("Vesko.transcriptAnalyticsCache"), cache);
    EXPECT_FALSE(manager->restoreCachedAnalytics());
    caches.setValue(QStringLiteral("Vesko.transcriptAnalyticsCache"), QByteArray(R"({"userID":"x","todayWords":1})"));
    EXPECT_FALSE(manager->loadAnalyticsCache(kAccountA));

    // Observed today: the recent speed is shown.
    cache.userID = kAccountA;
    cache.recentSpeechObservedAt = clock.wallNow();
    // The account's own key is used even though the older one still holds an unusable entry.
    store(QStringLiteral("Vesko.transcriptAnalyticsCache.") + kAccountA, cache);
    EXPECT_TRUE(manager->restoreCachedAnalytics());
    EXPECT_EQ(manager->statistics().recentAvgWpm, 130);

    // A device-only account rewrites the history cache but never the statistics.
    setDeviceOnly(kAccountA, true);
    // Cleared first, so an entry found afterwards could only have come from the save below.
    caches.remove(QStringLiteral("Vesko.transcriptAnalyticsCache.") + kAccountA);
    manager->saveAnalyticsCache({snap(uuidN(1), "2026-03-01T07:00:00.000Z")}, cache);
    EXPECT_FALSE(caches.contains(QStringLiteral("Vesko.transcriptAnalyticsCache.") + kAccountA));
    EXPECT_EQ(manager->loadTranscriptCache(kAccountA)->items.size(), 1u);
    EXPECT_FALSE(manager->restoreCachedAnalytics());
}

TEST_F(StatsTest, DeviceOnlyFiguresComeFromTheStore)
{
    setDeviceOnly(kAccountA, true);
    signIn();
    runTask(manager->refreshDeviceOnlyStatistics());
    const auto &empty = manager->statistics();
    EXPECT_EQ(empty.totalWords, 0);
    EXPECT_FALSE(empty.bestDayDate);
    EXPECT_FALSE(empty.avgWpm);
    // With no sessions the average is 0, while the speed and the best day stay unset.
    EXPECT_EQ(empty.avgWordsPerSession, 0);

    runTask(recordLocal(uuidN(1), "2026-03-01T07:00:00.000Z", true));
    // The second recording falls on the day before. At two words each that gives 4 in total, 2
    // today, two active days and 4 / 2 = 2 per session.
    runTask(recordLocal(uuidN(2), "2026-02-28T07:00:00.000Z", true));
    EXPECT_TRUE(runTask(manager->requestStats(std::nullopt)));
    const auto &s = manager->statistics();
    EXPECT_EQ(s.totalWords, 4);
    EXPECT_EQ(s.todayWords, 2);
    EXPECT_EQ(s.deviceOnlyTodaySessions, 1);
    EXPECT_EQ(s.totalActiveDays, 2);
    EXPECT_EQ(s.avgWordsPerSession, 2);
    EXPECT_TRUE(s.avgWpm);
    EXPECT_TRUE(statsService->calls.empty());
}

TEST_F(StatsTest, AManagerGoneWhileTheStoreReadsTheDeviceOnlyFiguresIsLeftAlone)
{
    // The application quits, or the account's manager is replaced, while the store reads.
    setDeviceOnly(kAccountA, true);
    signIn();
    runTask(recordLocal(uuidN(1), "2026-03-01T07:00:00.000Z", true));
    std::exception_ptr error;
    bool done = false;
    // Starts the read without waiting for it; `done` and `error` report its end, which leaves room
    // to destroy the manager in between.
    auto reading = vesko::test::detail::captureVoid(manager->refreshDeviceOnlyStatistics(), error, done);
    ASSERT_FALSE(done) << "the store answered without a turn of the event loop";
    manager.reset();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(error);
}

TEST_F(StatsTest, AManagerGoneWhileItsStatisticsAreFetchedIsLeftAlone)
{
    // The application quits while the service's figures are on their way: the reply comes
    // once the manager is gone, as the work left at exit is run.
    signIn();
    auto gate = std::make_shared<AsyncEvent>();
    statsService->gates["stats"] = gate;
    std::exception_ptr error;
    bool done = false;
    // The manager is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, whereas captures would vanish with the temporary lambda. The wrapper also drops the
    // result, as `captureVoid` takes a task without one.
    auto fetching = vesko::test::detail::captureVoid(
        [](TranscriptManager *m) -> QCoro::Task<> { co_await m->requestStats(std::nullopt); }(manager.get()), error, done);
    ASSERT_TRUE(spinUntil([&] { return statsService->count("stats") == 1; }));
    manager.reset();
    // Opened only after the manager is destroyed, so the fetch resumes with no manager behind it
    // and must still finish without an exception.
    gate->set();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(error);
}

TEST_F(StatsTest, WithoutTheServiceTheHistoryIsSummed)
{
    signIn();
    // Both sources of service figures fail, the statistics and the word analytics, which leaves
    // only the synced history to sum.
    statsService->stats = []() -> UserStatsResponse { throw VeskoAPIError::network("нет"); };
    api->words = []() -> WordAnalyticsResponse { throw VeskoAPIError::network("нет"); };
    std::vector<SharedTranscriptSnapshot> page;
    // Three items of two words each make 6, yet the expected sum is 4: one of these statuses is
    // left out.
    for (const auto &[n, status] : std::vector<std::pair<int, QString>>{{1, "ready"}, {2, "active"}, {3, "failed"}}) {
        auto s = snap(uuidN(n), "2026-03-01T07:00:00.000Z", "раз два", "cloud", status);
        s.wordCount = 2;
        page.push_back(s);
    }
    api->snapshot = [&](qint64, const std::optional<QString> &) {
        TranscriptSnapshotPage p;
        p.items = page;
        p.authoritative = true;
        p.syncCheckpoint = "s8:1";
        p.protocolVersion = 8;
        return p;
    };
    runTask(manager->runHistorySync());
    EXPECT_EQ(api->count("words"), 1);
    EXPECT_EQ(manager->statistics().totalWords, 4);
    EXPECT_EQ(manager->statistics().todayWords, 4);
    // The loading flag must be cleared even though both requests threw.
    EXPECT_FALSE(manager->isLoadingStats());

    // Word analytics, when they answer, are the service's figures.
    WordAnalyticsResponse words;
    words.todayWords = 9;
    words.lifetimeWords = 99;
    // The statistics call still throws, so 99 can only come from the word analytics, replacing the
    // summed 4.
    api->words = [words] { return words; };
    runTask(manager->runHistorySync());
    EXPECT_EQ(manager->statistics().totalWords, 99);
    EXPECT_TRUE(manager->hasLoadedServerStats());
}

TEST_F(StatsTest, SearchPagesComeFromTheStoreOrTheService)
{
    // Before sign-in a search throws `CancelledError` instead of returning an empty page.
    EXPECT_THROW(runTask(manager->searchHistory("x", std::nullopt)), CancelledError);
    signIn();
    runTask(manager->transcriptDB()->mergeRemoteItems(
        {snap(uuidN(1), "2026-03-01T07:00:00.000Z", "Найди меня"), snap(uuidN(2), "2026-03-01T06:00:00.000Z", "мимо")}));
    // The lower-case query must match the capitalised Cyrillic word, and the other item must stay
    // out. With a single match there is no next page.
    const auto page = runTask(manager->searchHistory("найди", std::nullopt));
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_FALSE(page.next);
    EXPECT_TRUE(api->calls.empty()) << "the query never leaves the device";
}

} // namespace
