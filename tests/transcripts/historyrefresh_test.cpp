// The history refresh policy over a scripted history: the full refresh on activation at most
// once a minute while online (the statistics alone otherwise), the order of its steps, and a
// run that stops once the account it started for is gone.
#include <transcripts/history/historyrefreshpolicy.h>

#include "typedsettings.h"

#include <transcripts/history/transcriptmanager.h>

#include "clock.h"
#include "coroutinetest.h"
#include "typedsettings.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

/// Records each call; the account revision can be dropped from inside a call.
class ScriptedHistory final : public vesko::DictationHistoryService {
public:
    // The steps outside this service append here too, so one list shows the order across both.
    QStringList calls;
    // A new value here stands for a change of account, and a test can set it in the middle of a
    // run.
    std::optional<QUuid> revision = QUuid::createUuid();
    std::function<void(const QString &)> onCall;

    void activateAccount(std::optional<QString>) override {}
    std::optional<QString> activeAccountID() const override { return QStringLiteral("owner"); }
    std::optional<QUuid> accountRevision() const override { return revision; }
    bool hasLoadedHistoryForAccount() const override { return true; }
    void startRealtimeSync() override {}
    void stopRealtimeSync() override {}
    QCoro::Task<> moveToTrash(QString) override { co_return; }
    std::optional<QUuid> currentAccountRevision() const override { return revision; }
    // Compares with the present value, so a revision that a run took at its start stops matching
    // as soon as the field changes.
    bool isCurrentAccountRevision(const QUuid &r) const override { return revision == r; }
    bool isDeviceOnly() const override { return false; }
    bool hasLocalStore() const override { return true; }
    bool hasSyncEngine() const override { return true; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return m_rows; }
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> localTranscripts(qint64 limit) override
    {
        // The limit is part of the entry, so a change of the number of rows read shows up in the
        // expected list.
        record(QStringLiteral("localTranscripts(%1)").arg(limit));
        co_return std::vector<SharedTranscriptSnapshot>{};
    }
    void publishHistory(const std::vector<SharedTranscriptSnapshot> &, bool) override
    {
        record(QStringLiteral("publishHistory"));
    }
    void setNextTranscriptsCursor(std::optional<QString>) override {}
    QCoro::Task<> refreshTranscriptHistory() override
    {
        record(QStringLiteral("refreshTranscriptHistory"));
        co_return;
    }
    QCoro::Task<> loadMoreTranscripts() override { co_return; }
    QCoro::Task<> reportOfflineUsage() override
    {
        record(QStringLiteral("reportOfflineUsage"));
        co_return;
    }
    // Neither this nor the restore below is recorded, so the expected lists do not show whether
    // the policy asks.
    bool hasLoadedServerStats() const override { return false; }
    bool restoreCachedStats() override { return false; }
    void showLocalStatistics() override { record(QStringLiteral("showLocalStatistics")); }
    QCoro::Task<bool> requestStats(std::optional<QDateTime>) override
    {
        record(QStringLiteral("requestStats"));
        co_return statsAnswer;
    }
    // False plays a statistics request that failed without an exception.
    bool statsAnswer = true;
    QCoro::Task<> syncAndReportChange() override { co_return; }
    QCoro::Task<bool> syncOnce(QString, QString) override
    {
        record(QStringLiteral("syncOnce"));
        // Reports false, and the full refresh is still expected to go on to the local rows and the
        // publishing.
        co_return false;
    }
    void setOnRemoteChange(std::function<QCoro::Task<>(QDateTime)>) override {}
    const TranscriptStatistics &statistics() const override { return m_stats; }
    QUuid historyRevision() const override { return {}; }
    bool isLoadingStats() const override { return false; }
    void setOnStatisticsChange(std::function<void()>) override {}
    void setOnStoreMovedAside(std::function<void(const QString &)>) override {}

private:
    void record(const QString &call)
    {
        // Appended before the hook runs, so a call that changes the account from its own hook is
        // still in the list.
        calls.append(call);
        if (onCall)
            onCall(call);
    }
    std::vector<SharedTranscriptSnapshot> m_rows;
    TranscriptStatistics m_stats;
};

// The list is taken by reference and has to outlive the task; the step is taken by value, so it
// lives in the coroutine's own frame.
QCoro::Task<> noteStep(QStringList &calls, QString step)
{
    calls.append(step);
    co_return;
}

class HistoryRefreshTest : public ::testing::Test {
protected:
    // Builds the policy on first use and returns the same one afterwards, so its memory of the
    // last sync lasts through a test. The steps read the fixture when they are called, which lets
    // a test switch online or the scripted answers after the policy exists.
    HistoryRefreshPolicy &policy()
    {
        if (!m_policy) {
            HistoryRefreshPolicy::Steps steps;
            steps.memoryToken = [] { return std::optional<QString>(QStringLiteral("t1")); };
            steps.baseURL = [] { return QStringLiteral("http://127.0.0.1:9"); };
            steps.ownerID = [] { return std::optional<QString>(QStringLiteral("owner")); };
            steps.signedInUserID = [] { return std::optional<QString>(QStringLiteral("owner")); };
            steps.hasInternet = [this] { return online; };
            steps.isAuthenticated = [] { return true; };
            // These three are not part of the history service, so they note themselves in its list
            // to keep a single order.
            steps.syncDictionary = [this] { return noteStep(history.calls, QStringLiteral("syncDictionary")); };
            steps.loadNotificationPreferences = [this] { return noteStep(history.calls, QStringLiteral("loadNotificationPreferences")); };
            steps.refreshSpeechSpeed = [this] { return noteStep(history.calls, QStringLiteral("refreshSpeechSpeed")); };
            // Does nothing and leaves no entry, so the expected lists say nothing about it.
            steps.requestConversationSync = [] {};
            m_policy = std::make_unique<HistoryRefreshPolicy>(history, defaults, clock, std::move(steps));
        }
        return *m_policy;
    }

    // The policy is declared after these members and is therefore destroyed before them, while the
    // objects it was built with still exist.
    TypedSettings defaults;
    VirtualClock clock;
    ScriptedHistory history;
    bool online = true;

private:
    std::unique_ptr<HistoryRefreshPolicy> m_policy;
};

// The order counts as well as the content. A full refresh ends with these same three calls, so the
// expectation below appends this list.
const QStringList kStatisticsOnly{QStringLiteral("requestStats"), QStringLiteral("refreshTranscriptHistory"), QStringLiteral("refreshSpeechSpeed")};

TEST_F(HistoryRefreshTest, ActivationRefreshesInFullAtMostOnceAMinuteWhileOnline)
{
    struct Case {
        const char *name;
        bool online;
        std::chrono::seconds sinceLast; ///< 0: no refresh before
        bool full;
    };
    // 61 and 30 seconds lie on either side of the minute; the exact boundary is not tested.
    // Offline has no earlier refresh either, so the missing connection alone holds back the full
    // run.
    const std::vector<Case> cases{
        {"first activation", true, 0s, true},
        {"a minute later", true, 61s, true},
        {"within the minute", true, 30s, false},
        {"offline", false, 0s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        history.calls.clear();
        // All cases share one policy, and without this the sync time of the case before would
        // decide the next one.
        policy().forgetLastSync();
        if (c.sinceLast.count() > 0) {
            // The earlier refresh runs online, as the loop restores that at its end, and so sets
            // the time from which the wait is counted.
            test::runTask(policy().refreshOnActivation());
            clock.advance(c.sinceLast);
        }
        // Drops the calls of the earlier refresh, so the comparison sees just the activation under
        // test.
        history.calls.clear();
        online = c.online;
        test::runTask(policy().refreshOnActivation());
        if (c.full) {
            // Offline usage is reported before the sync, and the local rows are published before
            // the history is refreshed from the service. The statistics come last.
            EXPECT_EQ(history.calls, (QStringList{QStringLiteral("syncDictionary"), QStringLiteral("reportOfflineUsage"), QStringLiteral("syncOnce"),
                                                  QStringLiteral("localTranscripts(200)"), QStringLiteral("publishHistory"),
                                                  QStringLiteral("refreshTranscriptHistory"), QStringLiteral("loadNotificationPreferences")}
                                      + kStatisticsOnly));
            // The virtual clock stands still during the run, so the noted time equals the present
            // one.
            EXPECT_EQ(policy().lastSyncAt(), clock.wallNow());
        } else {
            EXPECT_EQ(history.calls, kStatisticsOnly);
        }
        EXPECT_TRUE(policy().hasLoadedStats());
        online = true;
    }
}

TEST_F(HistoryRefreshTest, AFailedStatisticsLoadCountsTheHistoryAtHandAndEndsTheWait)
{
    // Set before the policy is first used, so the first load already meets the failure.
    history.statsAnswer = false;
    test::runTask(policy().loadStats(std::nullopt));
    // The local count comes after the history refresh, so it counts the rows at hand by then. The
    // speech speed is refreshed despite the failure.
    EXPECT_EQ(history.calls, (QStringList{QStringLiteral("requestStats"), QStringLiteral("refreshTranscriptHistory"),
                                          QStringLiteral("showLocalStatistics"), QStringLiteral("refreshSpeechSpeed")}));
    EXPECT_TRUE(policy().statsLoadFailed());
    history.calls.clear();
    history.statsAnswer = true;
    // A later success has to clear the failed state as well as skip the local count.
    test::runTask(policy().loadStats(std::nullopt));
    EXPECT_EQ(history.calls, kStatisticsOnly) << "the service's figures need no counting";
    EXPECT_FALSE(policy().statsLoadFailed());
}

TEST_F(HistoryRefreshTest, ARunEndsOnceItsAccountIsGone)
{
    // The account changes while a step is under way, so a check made only at the start of the run
    // would miss it.
    history.onCall = [this](const QString &call) {
        if (call == QLatin1String("reportOfflineUsage"))
            history.revision = QUuid::createUuid();
    };
    test::runTask(policy().resyncAfterReconnect());
    // The sync and everything after it are left out, and the run marks neither a synced revision
    // nor loaded statistics for the account that is gone.
    EXPECT_EQ(history.calls, (QStringList{QStringLiteral("syncDictionary"), QStringLiteral("reportOfflineUsage")}));
    EXPECT_FALSE(policy().syncedRevision());
    EXPECT_FALSE(policy().hasLoadedStats());
}

} // namespace
