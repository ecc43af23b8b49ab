// Keeping the history and the statistics current, and the speech-speed and referral reloads:
// the order of the transcript manager's calls, the revision checks between them and the
// statistics state the views read.
#include "apptestsupport.h"

#include "clock.h"

#include "window/notesprompts.h"

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

// Runs the refresh code of a real AppModel against fakes and compares the calls they receive. The
// fake transcript manager writes each call as text, such as "localTranscripts(200)", into one
// list, so a wrong order or an extra call shows up as a list mismatch. A test begins with
// signedIn(), changes the fake's answers, and then runs a refresh task to its end with run().
// signOutDuring() makes the account revision stale in the middle of a task, which is how the
// checks between two steps are reached. Time comes from a virtual clock, so the one-minute limits
// are crossed by advancing it, not by waiting.
const QString kRefreshUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kBase = QStringLiteral("http://127.0.0.1:9");

// Makes `count` rows with fresh random ids, so two calls with the same count never give equal
// rows. A test can therefore tell the stored rows from the published ones.
std::vector<SharedTranscriptSnapshot> rows(int count)
{
    std::vector<SharedTranscriptSnapshot> out;
    for (int i = 0; i < count; ++i) {
        SharedTranscriptSnapshot s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Seconds run downwards, newest first: row 0 gets 59, row 59 gets 00, and row 60 starts at
        // 59 again. Beyond 60 rows the times repeat and the id alone tells rows apart.
        s.createdAt = QStringLiteral("2026-03-01T08:00:%1.000Z").arg(59 - i % 60, 2, 10, QLatin1Char('0'));
        s.rawText = QStringLiteral("заметка %1").arg(i);
        out.push_back(s);
    }
    return out;
}

class RefreshTest : public vesko::test::IsolatedTest {
protected:
    // Declared before the rig, which keeps a pointer to it, so that it is destroyed after the rig.
    VirtualClock clock;
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    // Null until signedIn() has built the model; the rig's fake is what it points to.
    FakeTranscriptManager *history = nullptr;

    // Starting point of nearly all tests here: a model with a restored user, token t1 and an empty
    // call list. Clock, base URL and stored user must be set before build(), because the model
    // takes up the stored session while it starts.
    AppModel &signedIn()
    {
        rig.clock = &clock;
        rig.baseURL = kBase;
        rig.storeSignedInUser(ModelRig::user(kRefreshUser), QStringLiteral("t1"));
        auto &model = rig.build();
        // EXPECT instead of ASSERT, since a function that returns a value cannot use the ASSERT
        // macros. Waiting for the resolution to end as well keeps the launch's own calls out of
        // the test.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        history = rig.transcripts;
        // Drops what the sign-in itself called, so that index 0 is the first call of the task
        // under test.
        history->calls.clear();
        return model;
    }

    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return vesko::test::runTask(std::move(task));
    }
    // For tasks without a result. Both overloads would accept a Task<>, and the one that is no
    // template is preferred.
    void run(QCoro::Task<> task) { vesko::test::runTask(std::move(task)); }

    // Signs out from inside the fake when a call begins with `call`; a prefix is enough, so
    // "requestStats" also meets "requestStats(none)". The handler stays installed and fires again
    // on later matches.
    void signOutDuring(const QString &call)
    {
        history->onCall = [this, call](const QString &c) {
            if (c.startsWith(call))
                rig.auth->simulateSignOut();
        };
    }
};

// --- the local reload ------------------------------------------------------------------------

TEST_F(RefreshTest, LocalReloadReadsAtLeast200RowsAndFlagsMoreFrom200)
{
    auto &model = signedIn();
    struct Case {
        int published;
        int stored;
        qint64 limit;
        bool hasMore;
    };
    // The limit is the larger of 200 and the rows on show: 150 published rows still ask for 200,
    // while 350 ask for 350, so that a reload does not shorten a list the user has paged through.
    // More rows are assumed from 200 stored ones on: 200 sets the flag and 199 does not.
    for (const Case c : {Case{150, 150, 200, false}, Case{350, 350, 350, true}, Case{0, 200, 200, true}, Case{0, 199, 200, false}}) {
        SCOPED_TRACE(c.published);
        history->history = rows(c.published);
        history->localRows = rows(c.stored);
        history->calls.clear();
        EXPECT_TRUE(run(model.historyRefresh().loadHistoryFromLocalStore()));
        EXPECT_EQ(history->calls.value(0), QStringLiteral("localTranscripts(%1)").arg(c.limit));
        EXPECT_EQ(history->history.size(), std::size_t(c.stored));
        EXPECT_EQ(history->hasMore, c.hasMore);
        // The manager's own first-page refresh follows the replacement.
        EXPECT_EQ(history->calls.value(1), QStringLiteral("refreshTranscriptHistory"));
    }
}

TEST_F(RefreshTest, LocalReloadThatCannotReadOrIsStaleChangesNothing)
{
    auto &model = signedIn();
    history->history = rows(3);
    const auto before = history->history;

    // Three ways to end without a result: the read gives nothing, there is no local store, and the
    // account signs out while the rows are being read. In the last one rows do arrive, but for a
    // revision that has passed.
    history->localRows.reset();
    EXPECT_FALSE(run(model.historyRefresh().loadHistoryFromLocalStore()));
    history->localRows = rows(5);
    history->localStore = false;
    EXPECT_FALSE(run(model.historyRefresh().loadHistoryFromLocalStore()));
    history->localStore = true;
    signOutDuring(QStringLiteral("localTranscripts"));
    EXPECT_FALSE(run(model.historyRefresh().loadHistoryFromLocalStore()));

    EXPECT_EQ(history->history, before);
    // Not even the same rows may be published again, and a failed reload must not mark the history
    // as in step.
    EXPECT_EQ(history->historyPublications, 0);
    EXPECT_FALSE(model.historyRefresh().syncedRevision());
}

// --- syncing with the service ----------------------------------------------------------------

TEST_F(RefreshTest, OnlyACompletedSyncRunMarksTheHistoryInStep)
{
    auto &model = signedIn();
    const auto revision = history->currentAccountRevision();

    // The fake's sync answer has three values: true for a run already going on, empty for a failed
    // one and false for a run that completed.
    history->syncAnswer = true; // another run was in progress
    run(model.historyRefresh().syncHistory());
    // The local rows are reloaded although this call did not sync anything itself, as the other
    // run may have stored new ones. Just the mark is withheld.
    EXPECT_EQ(history->calls, (QStringList{QStringLiteral("syncOnce(%1,t1)").arg(kBase), QStringLiteral("localTranscripts(200)"),
                                           QStringLiteral("refreshTranscriptHistory")}));
    EXPECT_FALSE(model.historyRefresh().syncedRevision());

    history->syncAnswer.reset(); // the run failed: still reloaded, not marked
    history->calls.clear();
    run(model.historyRefresh().syncHistory());
    EXPECT_TRUE(history->calls.contains(QStringLiteral("localTranscripts(200)")));
    EXPECT_FALSE(model.historyRefresh().syncedRevision());

    history->syncAnswer = false;
    run(model.historyRefresh().syncHistory());
    // The mark is the account revision the run was made for, so it stops matching once the account
    // changes.
    EXPECT_EQ(model.historyRefresh().syncedRevision(), revision);
}

TEST_F(RefreshTest, SyncNeedsAnEngineATokenAndABaseURL)
{
    auto &model = signedIn();
    // One requirement is taken away at a time, with the engine given back before the URL goes, so
    // that each is shown to stop the sync by itself. Even the local reload is left out, hence the
    // empty list.
    history->syncEngine = false;
    run(model.historyRefresh().syncHistory());
    history->syncEngine = true;
    rig.baseURL.clear();
    run(model.historyRefresh().syncHistory());
    EXPECT_TRUE(history->calls.isEmpty());
    EXPECT_FALSE(model.historyRefresh().syncedRevision());
}

TEST_F(RefreshTest, DeviceOnlyAccountSyncsFromTheLocalStoreAlone)
{
    auto &model = signedIn();
    // Such an account has no service to compare with: syncOnce is left out, the reload from the
    // local store counts as the whole sync, and the revision is marked at once.
    history->deviceOnly = true;
    history->localRows = rows(4);
    run(model.historyRefresh().syncHistory());
    EXPECT_FALSE(history->calls.join(QLatin1Char(' ')).contains(QStringLiteral("syncOnce")));
    EXPECT_EQ(model.historyRefresh().syncedRevision(), history->currentAccountRevision());
    EXPECT_TRUE(model.hasLoadedStats());
}

TEST_F(RefreshTest, NextPageStartsAfterTheLastEntry)
{
    auto &model = signedIn();
    // With an empty list there is no entry to continue from, so the request goes out without a
    // cursor instead of being dropped.
    run(model.historyRefresh().loadMoreHistory());
    EXPECT_EQ(history->nextCursor, std::nullopt);
    history->history = rows(2);
    run(model.historyRefresh().loadMoreHistory());
    // The cursor is built from the last row on show, here the second of two, so the next page
    // begins behind it.
    EXPECT_EQ(history->nextCursor, TranscriptSearchPage::makeCursor(history->history.back()));
    EXPECT_EQ(history->calls.count(QStringLiteral("loadMoreTranscripts")), 2);
}

// --- statistics ------------------------------------------------------------------------------

struct StatsCase {
    const char *name;
    // `cached` and `answer` are what the fake is given: whether older numbers can be restored, and
    // whether the request succeeds. `loaded` and `failed` are the model state expected afterwards.
    bool cached;
    bool answer;
    bool loaded;
    bool failed;
};

class StatsStateTest : public RefreshTest, public testing::WithParamInterface<StatsCase> {};

TEST_P(StatsStateTest, StateAfterTheRequest)
{
    const StatsCase c = GetParam();
    auto &model = signedIn();
    history->cachedStats = c.cached;
    history->statsAnswer = c.answer;
    // The failure is reported on standard output, so the output is captured around the request to
    // look for that line.
    testing::internal::CaptureStdout();
    run(model.historyRefresh().loadStats(std::nullopt));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.hasLoadedStats(), c.loaded);
    // The failed state is for views with nothing to show. With cached numbers a failed request
    // still ends as loaded = true and failed = false.
    EXPECT_EQ(model.statsLoadFailed(), c.failed);
    // The log line follows the request and not the state: it is written after a failure even when
    // cached numbers hide that failure from the views.
    EXPECT_EQ(out.find("[Vesko] loadStats failed\n") != std::string::npos, !c.answer);
    // The history's first page and the speech speed are reloaded after an answer or a failure.
    EXPECT_EQ(history->calls.back(), QStringLiteral("refreshTranscriptHistory"));
    EXPECT_EQ(rig.api->speechSpeedRequests.size(), 1);
}

// The case names become part of the test names, where googletest takes letters, digits and
// underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(Answers, StatsStateTest,
                         testing::Values(StatsCase{"answered", false, true, true, false},
                                         StatsCase{"failedWithCachedNumbers", true, false, true, false},
                                         StatsCase{"failedWithNothingToShow", false, false, false, true}),
                         [](const testing::TestParamInfo<StatsCase> &info) { return std::string(info.param.name); });

TEST_F(RefreshTest, AFailureIsClearedByTheNextAnswer)
{
    auto &model = signedIn();
    history->statsAnswer = false;
    // Here the capture just keeps the expected failure line out of the test's output; the text is
    // thrown away.
    testing::internal::CaptureStdout();
    run(model.historyRefresh().loadStats(std::nullopt));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(model.statsLoadFailed());
    history->statsAnswer = true;
    run(model.historyRefresh().loadStats(std::nullopt));
    EXPECT_TRUE(model.hasLoadedStats());
    EXPECT_FALSE(model.statsLoadFailed());
}

TEST_F(RefreshTest, SigningOutDuringTheRequestLeavesTheStateAlone)
{
    auto &model = signedIn();
    // The account goes while the request is open. Its result belongs to no current account, so
    // neither flag moves and the steps that would follow, the first page and the speech speed, are
    // left out.
    signOutDuring(QStringLiteral("requestStats"));
    run(model.historyRefresh().loadStats(std::nullopt));
    EXPECT_FALSE(model.hasLoadedStats());
    EXPECT_FALSE(model.statsLoadFailed());
    EXPECT_FALSE(history->calls.contains(QStringLiteral("refreshTranscriptHistory")));
    EXPECT_TRUE(rig.api->speechSpeedRequests.isEmpty());
}

TEST_F(RefreshTest, AnAccountChangeShowsPlaceholdersUntilTheNewNumbersArrive)
{
    auto &model = signedIn();
    run(model.historyRefresh().loadStats(std::nullopt));
    ASSERT_TRUE(model.hasLoadedStats());
    // Makes sure that there is a scope to lose; otherwise the empty scope after the sign-out would
    // prove nothing.
    ASSERT_FALSE(model.features().speechHistory.scope().isEmpty());
    rig.auth->simulateSignOut();
    // Both flags are down after the change: numbers of the former account must not count as
    // loaded, and a missing answer is not yet a failure.
    EXPECT_FALSE(model.hasLoadedStats());
    EXPECT_FALSE(model.statsLoadFailed());
    EXPECT_TRUE(model.features().speechHistory.scope().isEmpty()) << "the speech-speed history was reset";
    // Signed out there is no revision: nothing is requested.
    history->calls.clear();
    run(model.historyRefresh().loadStats(std::nullopt));
    EXPECT_TRUE(history->calls.isEmpty());
}

TEST_F(RefreshTest, DeviceOnlyStatisticsComeFromTheLocalHistory)
{
    auto &model = signedIn();
    // Local recognition is set per account, with the user id at the end of the key. With it set,
    // the call list has neither restoreCachedStats nor requestStats, and the statistics still
    // count as loaded.
    rig.settings.setValue(QStringLiteral("Vesko.localRecognition.v1.") + kRefreshUser, QStringLiteral("gigaam"));
    run(model.historyRefresh().loadStats(std::nullopt));
    EXPECT_EQ(history->calls, QStringList{QStringLiteral("refreshTranscriptHistory")});
    EXPECT_TRUE(model.hasLoadedStats());
}

// --- the triggers ----------------------------------------------------------------------------

TEST_F(RefreshTest, ActivationRunsTheFullRefreshOncePerMinuteWhileOnline)
{
    auto &model = signedIn();
    // Three parts in a fixed order: the offline usage is reported, then the sync with its local
    // reload and first page, then the statistics. The first page is refreshed twice, once after
    // the reload and once after the statistics.
    const QStringList full{QStringLiteral("reportOfflineUsage"), QStringLiteral("syncOnce(%1,t1)").arg(kBase),
                           QStringLiteral("localTranscripts(200)"), QStringLiteral("refreshTranscriptHistory"),
                           QStringLiteral("restoreCachedStats"), QStringLiteral("requestStats(none)"),
                           QStringLiteral("refreshTranscriptHistory")};
    // From index 4 on: restoreCachedStats, requestStats(none) and the last first-page refresh.
    const QStringList statsOnly = full.mid(4);

    run(model.historyRefresh().refreshOnActivation());
    EXPECT_EQ(history->calls, full);
    const QDateTime first = model.historyRefresh().lastSyncAt();
    EXPECT_EQ(first, clock.wallNow());

    // The limit is strict: an activation 60.000 s after the last sync still gets the short
    // refresh, and one at 60.001 s gets the full one.
    clock.advance(60s); // exactly 60 s: not yet
    history->calls.clear();
    run(model.historyRefresh().refreshOnActivation());
    EXPECT_EQ(history->calls, statsOnly.mid(1)); // server statistics are loaded now: no cache read
    // A short refresh must not move the time, or frequent activations would put off the full one
    // without end.
    EXPECT_EQ(model.historyRefresh().lastSyncAt(), first);

    clock.advance(1ms);
    history->calls.clear();
    run(model.historyRefresh().refreshOnActivation());
    EXPECT_EQ(history->calls.value(0), QStringLiteral("reportOfflineUsage"));
    EXPECT_GT(model.historyRefresh().lastSyncAt(), first);
}

TEST_F(RefreshTest, OfflineActivationOnlyReloadsTheStatistics)
{
    auto &model = signedIn();
    model.handleNetworkPath(false);
    run(model.historyRefresh().refreshOnActivation());
    // An offline activation does not use up the minute: no sync time is set, so the first
    // activation back online can run in full.
    EXPECT_FALSE(model.historyRefresh().lastSyncAt().isValid());
    EXPECT_FALSE(history->calls.contains(QStringLiteral("reportOfflineUsage")));
    EXPECT_TRUE(history->calls.contains(QStringLiteral("requestStats(none)")));
}

TEST_F(RefreshTest, AnAccountChangeMakesTheNextActivationFullAgain)
{
    auto &model = signedIn();
    run(model.historyRefresh().refreshOnActivation());
    ASSERT_TRUE(model.historyRefresh().lastSyncAt().isValid());
    // The sync time belongs to the account that was synced. If it stayed, another account signing
    // in within the minute would get no full refresh.
    rig.auth->simulateSignOut();
    EXPECT_FALSE(model.historyRefresh().lastSyncAt().isValid());
}

TEST_F(RefreshTest, AStaleRevisionEndsTheActivationAtTheNextCheck)
{
    auto &model = signedIn();
    // The sign-out happens inside the very first call. The revision is checked before the next
    // step, so nothing after the report runs, neither the sync nor the statistics.
    signOutDuring(QStringLiteral("reportOfflineUsage"));
    run(model.historyRefresh().refreshOnActivation());
    EXPECT_EQ(history->calls, QStringList{QStringLiteral("reportOfflineUsage")});
}

TEST_F(RefreshTest, AfterADictationTheUsageIsReportedOnlyOnline)
{
    auto &model = signedIn();
    run(model.historyRefresh().refreshHistoryAfterDictation());
    // Unlike an activation there is no syncOnce between the report and the local reload: the order
    // is report, stored rows, first page.
    EXPECT_EQ(history->calls.mid(0, 3), (QStringList{QStringLiteral("reportOfflineUsage"), QStringLiteral("localTranscripts(200)"),
                                                     QStringLiteral("refreshTranscriptHistory")}));
    EXPECT_TRUE(history->calls.contains(QStringLiteral("requestStats(none)")));

    model.handleNetworkPath(false);
    history->calls.clear();
    run(model.historyRefresh().refreshHistoryAfterDictation());
    // Offline the report drops out and the reload moves up to index 0, so a new dictation still
    // appears in the list.
    EXPECT_EQ(history->calls.value(0), QStringLiteral("localTranscripts(200)"));
    EXPECT_FALSE(history->calls.contains(QStringLiteral("reportOfflineUsage")));
}

TEST_F(RefreshTest, ReconnectResyncsWithoutMovingTheThrottle)
{
    auto &model = signedIn();
    run(model.historyRefresh().resyncAfterReconnect());
    EXPECT_EQ(history->calls.value(0), QStringLiteral("reportOfflineUsage"));
    EXPECT_TRUE(history->calls.contains(QStringLiteral("syncOnce(%1,t1)").arg(kBase)));
    // The sync after a reconnect leaves the activation's time unset, so an activation right after
    // it still runs the full refresh.
    EXPECT_FALSE(model.historyRefresh().lastSyncAt().isValid());
}

TEST_F(RefreshTest, AWakeSyncsAndTheRemoteChangeReloadsWithItsDate)
{
    auto &model = signedIn();
    const QDateTime changed(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    // The fake reports a change made elsewhere, with its time. That time is handed on to the
    // statistics request, where it appears in ISO form in place of "none".
    history->remoteChangeAt = changed;
    run(model.historyRefresh().syncAfterWake());
    EXPECT_EQ(rig.conversations->syncRequests, 1);
    EXPECT_EQ(history->calls.value(0), QStringLiteral("syncAndReportChange"));
    EXPECT_EQ(history->calls.value(1), QStringLiteral("localTranscripts(200)"));
    EXPECT_TRUE(history->calls.contains(QStringLiteral("requestStats(%1)").arg(changed.toString(Qt::ISODate))));

    model.handleNetworkPath(false);
    // Offline, a wake does nothing at all: the call list stays empty and the count of conversation
    // syncs stays at 1.
    history->calls.clear();
    run(model.historyRefresh().syncAfterWake());
    EXPECT_TRUE(history->calls.isEmpty());
    EXPECT_EQ(rig.conversations->syncRequests, 1);
}

TEST_F(RefreshTest, TheModelServesTheRefreshSeamWhenNoneIsGiven)
{
    rig.clock = &clock;
    rig.baseURL = kBase;
    rig.storeSignedInUser(ModelRig::user(kRefreshUser), QStringLiteral("t1"));
    // Copied before rig.configure is replaced. Calling rig.configure from inside the new function
    // would call that function itself, without end.
    auto previous = rig.configure;
    rig.configure = [previous](AppModel::Services &s) {
        previous(s);
        // Takes away the refresh service the rig put in, so the model has to serve its own wake
        // handling.
        s.refresh.reset();
    };
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    rig.transcripts->calls.clear();
    model.handleWake();
    // The wake's sync waits on the model's clock, so virtual time has to move before the call can
    // appear; the spin after it then lets the task run.
    clock.advance(5s);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.transcripts->calls.contains(QStringLiteral("syncAndReportChange")); }));
}

// --- speech speed and referrals --------------------------------------------------------------

TEST_F(RefreshTest, NeitherReloadRunsWithoutAnAccountRevision)
{
    auto &model = signedIn();
    // The fake has an answer ready, so the missing requests below can be due to nothing but the
    // missing revision.
    rig.api->referrals = ReferralSnapshot{};
    // First case: signed in, but the manager gives out no revision. The second case, after the
    // sign-out, has no account either.
    history->revisionWithheld = true;
    run(model.refreshSpeechSpeedHistory());
    run(model.refreshReferrals(true));
    history->revisionWithheld = false;
    rig.auth->simulateSignOut();
    run(model.refreshSpeechSpeedHistory());
    run(model.refreshReferrals(true));
    EXPECT_TRUE(rig.api->speechSpeedRequests.isEmpty());
    EXPECT_TRUE(rig.api->referralRequests.isEmpty());
}

TEST_F(RefreshTest, SpeechSpeedLoadCarriesTheSessionAndTheTimeZone)
{
    auto &model = signedIn();
    const auto &store = model.features().speechHistory;
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    run(model.refreshSpeechSpeedHistory());
    // The scope is the user id in lower case, the session generation and the time zone, joined by
    // colons, so a change in one of them gives another scope.
    EXPECT_EQ(store.scope(), kRefreshUser.toLower() + QStringLiteral(":6B1F0C8E-2D4A-4E0B-9C3F-1A2B3C4D5E6F:") + zone);
    rig.settings.remove(QStringLiteral("Vesko.sessionGeneration"));
    run(model.refreshSpeechSpeedHistory(QStringLiteral("2025-11-24")));
    // Without a stored generation the middle part is empty, which leaves two colons in a row; the
    // request is still sent.
    EXPECT_EQ(store.scope(), kRefreshUser.toLower() + QStringLiteral("::") + zone);
    // Recorded as base URL, token and starting date, with "none" where no date was given.
    EXPECT_EQ(rig.api->speechSpeedRequests,
              (QStringList{kBase + QStringLiteral(" t1 none"), kBase + QStringLiteral(" t1 2025-11-24")}));
    // The fake service fails: nothing was ever shown, so the store says it could not load.
    EXPECT_EQ(store.errorText(), QString::fromUtf8(statistics::SpeechSpeedHistoryStore::kLoadFailedText));
}

TEST_F(RefreshTest, ReferralAnswerOfThePreviousAccountIsRefused)
{
    auto &model = signedIn();
    rig.api->referrals = ReferralSnapshot{};
    rig.api->referrals->code = QStringLiteral("ANNA");
    rig.api->onReferralRequest = [this] { rig.auth->simulateSignOut(); };
    // Taken before the request, because the sign-out happens inside it. The comparison after the
    // reply then fails, and the caller gets a CancelledError instead of a snapshot for the wrong
    // account.
    const auto revision = *history->currentAccountRevision();
    EXPECT_THROW(run(model.fetchReferralSnapshot(kBase, QStringLiteral("t1"), revision)), CancelledError);
}

TEST_F(RefreshTest, ReferralReloadPublishesAndHonoursForce)
{
    auto &model = signedIn();
    rig.api->referrals = ReferralSnapshot{};
    rig.api->referrals->code = QStringLiteral("ANNA");
    auto &store = model.features().referralStore;
    run(model.refreshReferrals(false));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->code, QStringLiteral("ANNA"));
    EXPECT_EQ(store.ownerID().value_or(QString()), kRefreshUser.toLower());
    // The scope joins the base URL and the owner, so the same user at another service would not be
    // given this snapshot.
    EXPECT_EQ(store.scope(), kBase + QLatin1Char('|') + kRefreshUser.toLower());
    run(model.refreshReferrals(false)); // within 60 s: no request
    EXPECT_EQ(rig.api->referralRequests.size(), 1);
    // Force passes over the 60 s limit: the second call above sent nothing, this one does, which
    // makes two requests in all.
    run(model.refreshReferrals(true));
    EXPECT_EQ(rig.api->referralRequests, QStringList(2, kBase + QStringLiteral(" t1")));
}

} // namespace

TEST_F(RefreshTest, TheNotesPromptStripAsksForThisAccountsReferralsItself)
{
    auto &model = signedIn();
    // The failure first, so that no cached answer stands in for it.
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "failed");
        // Empties the store, so that the second pass cannot lean on what the first one left there.
        model.features().referralStore.setOwner(std::nullopt, QString());
        rig.api->referralRequests.clear();
        if (answered) {
            rig.api->referrals = ReferralSnapshot{};
            rig.api->referrals->code = QStringLiteral("ANNA");
        } else {
            rig.api->referrals.reset();
        }
        AppNotesPrompts prompts(model);
        notes::NotesPromptStrip &strip = prompts.strip();
        // Settled either way: a failed load must not hold the welcome card back for ever.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return strip.inputs().referralsSettled; }));
        // Nothing but building the strip has happened so far, so this one request is its own, made
        // with the signed-in token.
        EXPECT_EQ(rig.api->referralRequests, QStringList{kBase + QStringLiteral(" t1")});
        EXPECT_EQ(strip.inputs().hasReferrals, answered);
        strip.reevaluate();
        EXPECT_EQ(rig.api->referralRequests.size(), 1) << "settled, the strip asks no more";
    }
}
