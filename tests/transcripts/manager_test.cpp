// The transcript manager's accounts, revisions, realtime and privacy reactions, history runs,
// paging, backfill and history cache, against a fake session and a fake service.

#include "managertesthelpers.h"

#include "iso8601.h"
#include "recordcoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace vesko;
using namespace vesko::test;

namespace {

// Drives a real transcript manager against a fake session, fake services and a virtual clock, then
// compares what its history, store, cache and flags hold with the calls the fakes counted. An
// AsyncEvent put into a service's gates holds the reply to the named call, so a test can act in
// the middle of a run. The order matters there: start the task, spin until the call is counted,
// act, open the gate, then run the task to its end. The two helpers below build the snapshot pages
// that the fake service answers with.
std::vector<SharedTranscriptSnapshot> items(int first, int count)
{
    // Newest first: a greater index is older.
    const QDateTime base(QDate(2026, 2, 1), QTime(12, 0), Qt::UTC);
    std::vector<SharedTranscriptSnapshot> out;
    // Index i is stamped i minutes before 12:00, so items(1, 3) gives 11:59, 11:58 and 11:57 under
    // ids 1, 2 and 3. Lists built from separate index ranges therefore never share an id and sort
    // by index.
    for (int i = first; i < first + count; ++i)
        out.push_back(snap(uuidN(i), iso8601::formatFractional(base.addSecs(-qint64(i) * 60))));
    return out;
}

// Builds a full answer of the snapshot call. The checkpoint s8:1 is the cursor from which the
// manager next asks for changes, which is why the change handlers below test for it. An absent
// next cursor marks the last page.
TranscriptSnapshotPage pageWith(std::vector<SharedTranscriptSnapshot> list, std::optional<QString> next)
{
    TranscriptSnapshotPage page;
    page.items = std::move(list);
    page.nextCursor = std::move(next);
    page.authoritative = true;
    page.syncCheckpoint = QStringLiteral("s8:1");
    page.protocolVersion = 8;
    return page;
}

TEST_F(ManagerTest, ActivationNormalisesTheAccountAndKeepsItsRevision)
{
    // The session and the manager both get the upper-case spelling, yet the id reported back is
    // the lower-case one.
    session.user = kAccountA.toUpper();
    manager->activateAccount(kAccountA.toUpper());
    EXPECT_EQ(manager->activeAccountID(), kAccountA);
    ASSERT_NE(manager->transcriptDB(), nullptr);
    EXPECT_NE(manager->syncEngine(), nullptr);
    EXPECT_TRUE(manager->isLocalHistorySyncEnabled());
    const QUuid revision = manager->accountRevision();
    EXPECT_EQ(manager->currentAccountRevision(), revision);

    // Activating the account that is already active, in either spelling, must keep the revision:
    // work in progress compares against it and would otherwise count as stale.
    manager->activateAccount(kAccountA);
    manager->activateAccount(kAccountA.toUpper());
    EXPECT_EQ(manager->accountRevision(), revision);

    // Not a UUID: no account at all.
    manager->activateAccount(QStringLiteral("not-a-uuid"));
    EXPECT_FALSE(manager->activeAccountID());
    EXPECT_EQ(manager->transcriptDB(), nullptr);
    EXPECT_EQ(manager->syncEngine(), nullptr);
    EXPECT_FALSE(manager->isLocalHistorySyncEnabled());
    const QUuid none = manager->accountRevision();
    // Leaving an account takes a new revision too, so work begun for it no longer matches. Going
    // from no account to no account is not a change and keeps the value.
    EXPECT_NE(none, revision);
    manager->activateAccount(std::nullopt);
    EXPECT_EQ(manager->accountRevision(), none);
    drain();
}

// Takes away one condition at a time (token, user, session) and puts it back. The account's own
// revision does not move meanwhile, so the same value is current again at the end of the first
// part.
TEST_F(ManagerTest, RevisionIsCurrentOnlyForTheSignedInUserWithAToken)
{
    signIn();
    const QUuid revision = *manager->currentAccountRevision();
    EXPECT_TRUE(manager->isCurrentAccountRevision(revision));
    EXPECT_FALSE(manager->isCurrentAccountRevision(QUuid::createUuid()));

    CancellationSource cancelled;
    cancelled.cancel();
    // The revision itself is still the right one here; the cancelled token alone makes the answer
    // false.
    EXPECT_FALSE(manager->isCurrentAccountRevision(revision, cancelled.token()));

    // An empty token and an absent one are separate cases, and neither counts as signed in.
    session.token = QString();
    EXPECT_FALSE(manager->isCurrentAccountRevision(revision));
    session.token.reset();
    EXPECT_FALSE(manager->currentAccountRevision());
    session.token = QStringLiteral("token");
    session.user = kAccountB;
    EXPECT_FALSE(manager->currentAccountRevision());
    session.user = kAccountA;
    // Without a session there is nobody to compare the account with. Setting the same session
    // again brings back the old revision, as no account was activated in between.
    manager->setSession(nullptr);
    EXPECT_FALSE(manager->currentAccountRevision());
    manager->setSession(&session);
    EXPECT_EQ(manager->currentAccountRevision(), revision);

    // A switch makes the old revision stale for good.
    signIn(kAccountB);
    EXPECT_FALSE(manager->isCurrentAccountRevision(revision));
    EXPECT_TRUE(manager->currentAccountRevision());
}

TEST_F(ManagerTest, AStoreThatFailedToOpenIsOpenedByTheNextActivation)
{
    // A plain file where the stores' folder should be makes the open fail.
    databaseDirectory = env.root() + QStringLiteral("/blocked");
    TestEnvironment::writeFile(*databaseDirectory, "x");
    makeManager();
    signIn();
    EXPECT_EQ(manager->activeAccountID(), kAccountA);
    EXPECT_EQ(manager->transcriptDB(), nullptr);
    // History sync stays enabled for the account although its store could not be opened, so the
    // flag says nothing about whether transcriptDB() is null.
    EXPECT_TRUE(manager->isLocalHistorySyncEnabled());
    const QUuid first = manager->accountRevision();

    QFile::remove(*databaseDirectory);
    // Activating the same account usually changes nothing, but here the store is missing, so the
    // open is tried again. The new revision parts work begun without a store from work begun with
    // one.
    manager->activateAccount(kAccountA);
    EXPECT_NE(manager->transcriptDB(), nullptr);
    EXPECT_NE(manager->accountRevision(), first);
    drain();
}

// A store that does not read is kept byte for byte under another name, an empty one takes its
// place and the next dictation is saved; a store that merely cannot be reached is not touched.
TEST_F(ManagerTest, ADamagedStoreIsKeptAsideAndANewOneSavesTheNextDictation)
{
    const QString file = storeFolder(kAccountA) + QStringLiteral("/history.store");
    signIn();
    // Forty records bring the file above 8192 bytes, which the assertion below demands before the
    // damaged shapes are made from its bytes.
    for (int i = 1; i <= 40; ++i)
        await(recordLocal(uuidN(i), QStringLiteral("2026-03-01T08:00:00.000Z")));
    // Leaving the account gives up the store and drain lets the outstanding work finish, so the
    // bytes are read once the manager is done with the file.
    manager->activateAccount(std::nullopt);
    drain();
    const QByteArray whole = TestEnvironment::readFile(file);
    ASSERT_GT(whole.size(), 8192);

    for (const DamagedStoreShape &c : damagedStoreShapes(whole)) {
        SCOPED_TRACE(c.name);
        manager->activateAccount(std::nullopt);
        drain();
        // Empties the folder of all plain files, not only history.store, so that a copy moved
        // aside for the previous shape cannot be mistaken for one of this round.
        for (const QString &name : QDir(storeFolder(kAccountA)).entryList(QDir::Files))
            QFile::remove(storeFolder(kAccountA) + QLatin1Char('/') + name);
        TestEnvironment::writeFile(file, c.bytes);
        std::vector<QString> movedAside;
        manager->onStoreMovedAside = [&](const QString &aside) { movedAside.push_back(aside); };

        signIn();
        ASSERT_NE(manager->transcriptDB(), nullptr);
        ASSERT_EQ(movedAside.size(), 1u);
        EXPECT_TRUE(movedAside[0].startsWith(file + QStringLiteral(".damaged-"))) << movedAside[0].toStdString();
        // The copy must equal the damaged bytes exactly: moving aside may rename the file but not
        // repair or rewrite it.
        EXPECT_EQ(TestEnvironment::readFile(movedAside[0]), c.bytes);
        await(recordLocal(uuidN(90), QStringLiteral("2026-03-02T08:00:00.000Z")));
        // One, not 41: the forty old records stay in the file that was moved aside and are not
        // carried over, so only the new dictation is visible.
        EXPECT_EQ(await(manager->transcriptDB()->visibleTranscriptCount()), 1);

        // Opened again, the new store is the one kept: nothing more is moved aside.
        manager->activateAccount(std::nullopt);
        drain();
        signIn();
        EXPECT_EQ(movedAside.size(), 1u);
        EXPECT_EQ(await(manager->transcriptDB()->visibleTranscriptCount()), 1);
    }
}

// Compared with the damaged store above, the open fails here as well, but the manager is left
// without a store and the entry in the folder is kept as it is.
TEST_F(ManagerTest, AStoreThatCannotBeReachedIsNotMovedAside)
{
    const QString file = storeFolder(kAccountA) + QStringLiteral("/history.store");
    QDir().mkpath(storeFolder(kAccountA));
    // A link where the store should be is refused, but it is no damaged store of ours.
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere.store");
    TestEnvironment::writeFile(elsewhere, "x");
    ASSERT_TRUE(QFile::link(elsewhere, file));
    bool movedAside = false;
    manager->onStoreMovedAside = [&](const QString &) { movedAside = true; };
    signIn();
    EXPECT_EQ(manager->transcriptDB(), nullptr);
    EXPECT_FALSE(movedAside);
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), elsewhere);
    // The System filter makes QDir list entries that are not plain files too, such as a broken
    // link, so a link moved aside would also be noticed.
    EXPECT_EQ(QDir(storeFolder(kAccountA)).entryList({QStringLiteral("*.damaged-*")}, QDir::Files | QDir::System).size(), 0);
}

// Holds the first run at its snapshot request, so the later requests are certain to arrive while
// it is still going.
TEST_F(ManagerTest, TwoForcedRunsGiveExactlyOneExtraRun)
{
    signIn();
    auto gate = std::make_shared<AsyncEvent>();
    api->gates["snapshot"] = gate;
    auto first = manager->runHistorySync();
    spinUntil([&] { return api->count("snapshot") == 1; });
    EXPECT_TRUE(manager->isRefreshingTranscriptHistory());

    // The second (and third) request only asks for one more run.
    runTask(manager->runHistorySync());
    runTask(manager->runHistorySync());
    EXPECT_EQ(api->count("snapshot"), 1);
    gate->set();
    runTask(std::move(first));

    // First run: full snapshot and the changes since its checkpoint; the extra run: changes.
    EXPECT_EQ(api->count("snapshot"), 1);
    EXPECT_EQ(api->count("changes"), 2);
    // Statistics are asked for once in each of the two runs.
    EXPECT_EQ(statsService->count("stats"), 2);
    EXPECT_FALSE(manager->isRefreshingTranscriptHistory());
    EXPECT_FALSE(manager->isSyncingTranscripts());
    EXPECT_TRUE(manager->hasLoadedHistoryForAccount());
}

// A reconnect's or an activation's pass that meets an engine run already going (its change page
// asked before the change was made elsewhere) runs again once that run ends, instead of being
// skipped with the change unfetched.
TEST_F(ManagerTest, APassAfterAReconnectDuringAnotherRunFetchesTheChangeOnceThatRunEnds)
{
    signIn(uuidN(790));
    // This first run takes the snapshot and leaves the engine at cursor s8:1, so the passes below
    // ask only for changes.
    runTask(manager->runHistorySync());
    ASSERT_TRUE(manager->transcriptHistory().empty());
    int answered = 0;
    const SharedTranscriptSnapshot elsewhere = snap(uuidN(791), "2026-03-01T08:00:00.000Z", "с другого устройства");
    api->changes = [&](const QString &cursor) {
        TranscriptChangePage page;
        page.authoritative = true;
        page.protocolVersion = 8;
        page.hasMore = false;
        page.syncToken = cursor;
        // The first answer is empty and leaves the cursor where it was, like a page asked before
        // the change existed. A later request from s8:1 gets the item and moves on to s8:2, from
        // where nothing more is handed out, so the item can arrive only once.
        if (answered++ > 0 && cursor == u"s8:1") {
            page.items = {elsewhere};
            page.syncToken = QStringLiteral("s8:2");
        }
        return page;
    };
    auto gate = std::make_shared<AsyncEvent>();
    api->gates["changes"] = gate;
    const auto engine = manager->sharedSyncEngine();
    const QString base = QStringLiteral("http://127.0.0.1:1");
    const int pulls = api->count("changes");
    auto running = engine->sync(*api, base, QStringLiteral("token"));
    ASSERT_TRUE(spinUntil([&] { return api->count("changes") == pulls + 1; }));

    // Has to be called before the gate opens. Started later it would meet no running sync, and the
    // waiting would not be tested.
    auto reconnect = engine->syncAfterRunning(*api, base, QStringLiteral("token"));
    gate->set();
    runTask(std::move(running));
    const TranscriptSyncEngine::RunSummary summary = runTask(std::move(reconnect));
    EXPECT_FALSE(summary.skipped);
    EXPECT_EQ(summary.upserted, 1);
    // Two pulls beyond the earlier ones: the held one, which found nothing, and the one made after
    // it, which brought the item.
    EXPECT_EQ(api->count("changes"), pulls + 2);
    api->gates.erase("changes");
}

// A realtime trigger that arrives while another pass holds the history or the engine (its
// change page asked before the change was made elsewhere) is not lost: once that pass ends,
// one more pass fetches the change.
TEST_F(ManagerTest, ATriggerDuringAnotherPassFetchesTheChangeOnceThatPassEnds)
{
    // Each case is a different way to keep the engine busy while the realtime trigger arrives:
    // through the manager's own refresh, or by an engine run the manager did not start.
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(TranscriptManager &, FakeHistoryService &)> pass;
    };
    const Case cases[] = {
        {"an unforced refresh", [](TranscriptManager &m, FakeHistoryService &) { return m.syncTranscriptHistory(false, false); }},
        {"an engine run of its own",
         [](TranscriptManager &m, FakeHistoryService &service) -> QCoro::Task<> {
             // The shared pointer lives in the coroutine's frame, so the engine stays alive for as
             // long as the sync is suspended.
             const auto engine = m.sharedSyncEngine();
             co_await engine->sync(service, QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token"));
         }},
    };
    const auto plainChanges = api->changes;
    int account = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first run of each case needs the plain handler, which finds no changes, so that the
        // history is empty before the pass under test.
        api->changes = plainChanges;
        // Each case gets its own account, 700 and then 701, and so begins with an empty store and
        // no cursor left by the case before.
        const QString owner = uuidN(700 + account++);
        signIn(owner);
        manager->startRealtimeSync();
        ASSERT_TRUE(realtimeHandler);
        runTask(manager->runHistorySync());
        ASSERT_TRUE(manager->transcriptHistory().empty());
        // Moves past the minimum interval between unforced refreshes. Without it the first case's
        // refresh would be skipped and never reach the gate.
        clock.advance(std::chrono::seconds(30));

        // The first page asked answers as the service stood when it was asked: no change yet.
        int answered = 0;
        const SharedTranscriptSnapshot elsewhere = snap(uuidN(710 + account), "2026-03-01T08:00:00.000Z", "с другого устройства");
        api->changes = [&](const QString &cursor) {
            TranscriptChangePage page;
            page.authoritative = true;
            page.protocolVersion = 8;
            page.hasMore = false;
            page.syncToken = cursor;
            if (answered++ > 0 && cursor == u"s8:1") {
                page.items = {elsewhere};
                page.syncToken = QStringLiteral("s8:2");
            }
            return page;
        };
        auto gate = std::make_shared<AsyncEvent>();
        api->gates["changes"] = gate;
        const int pulls = api->count("changes");
        auto running = c.pass(*manager, *api);
        ASSERT_TRUE(spinUntil([&] { return api->count("changes") == pulls + 1; }));

        // The trigger starts after the pass has asked for its page and before that page is
        // answered, which is the moment when a change could be missed.
        auto trigger = realtimeHandler();
        gate->set();
        runTask(std::move(running));
        runTask(std::move(trigger));
        drain();
        // One pull by the held pass and one for the trigger. A lower count would mean the trigger
        // was dropped, a higher one that it ran more than once.
        EXPECT_EQ(api->count("changes"), pulls + 2);
        const auto &history = manager->transcriptHistory();
        EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const auto &t) { return t.id == elsewhere.id; }));
        EXPECT_FALSE(manager->isRefreshingTranscriptHistory());
        api->gates.erase("changes");
        api->changes = plainChanges;
        manager->stopRealtimeSync();
    }
}

// Keeps two runs open at once, one per account, and lets the old one finish first, so that any
// trace it leaves shows up in the new account.
TEST_F(ManagerTest, AnAccountSwitchDuringARunDropsTheOldResults)
{
    signIn();
    auto gateA = std::make_shared<AsyncEvent>();
    api->gates["snapshot"] = gateA;
    api->snapshot = [](qint64, const std::optional<QString> &) { return pageWith(items(1, 5), std::nullopt); };
    auto runA = manager->runHistorySync();
    spinUntil([&] { return api->count("snapshot") == 1; });

    signIn(kAccountB);
    auto gateB = std::make_shared<AsyncEvent>();
    // Only the request made from now on waits on this gate. The first one is still held by gateA,
    // so the two replies can be let go one by one.
    api->gates["snapshot"] = gateB;
    auto runB = manager->runHistorySync();
    spinUntil([&] { return api->count("snapshot") == 2; });
    EXPECT_TRUE(manager->isRefreshingTranscriptHistory());

    gateA->set();
    runTask(std::move(runA));
    // The old run received its five items, yet neither the history nor account B's store may hold
    // them, and account B's own run still counts as refreshing.
    EXPECT_TRUE(manager->transcriptHistory().empty());
    EXPECT_TRUE(manager->isRefreshingTranscriptHistory()) << "the old run cleared the new account's flag";
    EXPECT_EQ(runTask(manager->transcriptDB()->visibleTranscriptCount()), 0);

    // The fake makes its page when the gate opens, not when it is asked, so replacing the handler
    // now decides what account B receives: ids 10 and 11.
    api->snapshot = [](qint64, const std::optional<QString> &) { return pageWith(items(10, 2), std::nullopt); };
    gateB->set();
    runTask(std::move(runB));
    EXPECT_EQ(manager->transcriptHistory().size(), 2u);
    EXPECT_FALSE(manager->isRefreshingTranscriptHistory());
}

// Goes through the history run, the usage report, the statistics, paging, realtime and the return
// of the network in turn; each must settle locally, without a call to the three fakes.
TEST_F(ManagerTest, ADeviceOnlyAccountMakesNoRequests)
{
    setDeviceOnly(kAccountA, true);
    makeManager(true);
    signIn();
    runTask(recordLocal(uuidN(1), "2026-03-01T07:00:00.000Z", true));
    runTask(manager->runHistorySync());
    EXPECT_EQ(manager->transcriptHistory().size(), 1u);
    EXPECT_FALSE(manager->hasMoreTranscripts());
    EXPECT_TRUE(manager->hasLoadedHistoryForAccount());
    EXPECT_FALSE(manager->isRefreshingTranscriptHistory());

    runTask(manager->reportOfflineUsage());
    // The request still reports success, because the statistics can be answered from what is
    // stored on the device.
    EXPECT_TRUE(runTask(manager->requestStats(std::nullopt)));
    runTask(manager->loadMoreTranscripts());
    manager->startRealtimeSync();
    manager->handleNetworkPathUpdate(true);
    drain();
    EXPECT_EQ(realtimeStarts, 0);
    EXPECT_FALSE(manager->isOfflineRetryArmed());
    // The streamed message is evaluated only if the check fails, so front() is not called on the
    // empty list.
    EXPECT_TRUE(api->calls.empty()) << api->calls.front().toStdString();
    EXPECT_TRUE(statsService->calls.empty());
    EXPECT_TRUE(offline->calls.empty());
    // The one recorded dictation has two words. Device-only words are part of the total, so both
    // figures are 2 rather than adding up to 4.
    EXPECT_EQ(manager->statistics().deviceOnlyWords, 2);
    EXPECT_EQ(manager->statistics().totalWords, 2);
}

TEST_F(ManagerTest, RealtimeEventsRunASyncOnlyUnderACurrentRevision)
{
    signIn();
    std::vector<QDateTime> remoteChanges;
    manager->onRemoteChange = [&](QDateTime at) -> QCoro::Task<> {
        remoteChanges.push_back(at);
        co_return;
    };
    manager->startRealtimeSync();
    EXPECT_EQ(realtimeStarts, 1);
    EXPECT_TRUE(manager->isRealtimeConnected());
    ASSERT_TRUE(realtimeHandler);

    session.token = QString();
    // The handler is called directly, as an incoming event would do. With an empty token no
    // revision is current, so neither a sync nor the remote-change callback follows.
    runTask(realtimeHandler());
    EXPECT_TRUE(api->calls.empty());
    EXPECT_TRUE(remoteChanges.empty());

    session.token = QStringLiteral("token");
    runTask(realtimeHandler());
    EXPECT_EQ(api->count("snapshot"), 1);
    ASSERT_EQ(remoteChanges.size(), 1u);
    EXPECT_EQ(remoteChanges[0], clock.wallNow());

    // Device-only on: realtime stops; off again: it starts for the signed-in user.
    setDeviceOnly(kAccountA, true);
    // The stop is checked before drain, so the reaction has to happen within post() itself. The
    // same holds for the second start below.
    DictationPrivacyNotifier::shared()->post();
    EXPECT_EQ(realtimeStops, 1);
    EXPECT_FALSE(manager->isRealtimeConnected());
    drain();
    setDeviceOnly(kAccountA, false);
    DictationPrivacyNotifier::shared()->post();
    EXPECT_EQ(realtimeStarts, 2);
    EXPECT_TRUE(manager->isRealtimeConnected());
    drain();
    manager->stopRealtimeSync();
}

// The first run does the full snapshot, so the later ones can be told apart by their change pulls
// alone.
TEST_F(ManagerTest, UnforcedRunsKeepTheMinimumInterval)
{
    signIn();
    runTask(manager->syncTranscriptHistory(false, false));
    EXPECT_EQ(api->count("snapshot"), 1);
    const int pulls = api->count("changes");
    clock.advance(std::chrono::seconds(10));
    runTask(manager->syncTranscriptHistory(false, false));
    EXPECT_EQ(api->count("changes"), pulls);
    // Ten seconds after the first run the request was skipped; with these fifteen it is 25
    // seconds, and the next pull is allowed.
    clock.advance(std::chrono::seconds(15));
    runTask(manager->syncTranscriptHistory(false, false));
    EXPECT_EQ(api->count("changes"), pulls + 1);
}

TEST_F(ManagerTest, StorePageShowsBeforeTheEngineAndTheReloadFollowsChanges)
{
    signIn();
    // The service drops one of the 57, which leaves 56: two full pages of 20 and a last one of 16,
    // so paging ends on a page that is not full.
    std::vector<SharedTranscriptSnapshot> stored = items(1, 57);
    runTask(manager->transcriptDB()->mergeRemoteItems(stored));
    auto gate = std::make_shared<AsyncEvent>();
    api->gates["snapshot"] = gate;
    // The service no longer holds the newest one; the rest come back with the snapshot.
    api->snapshot = [&](qint64, const std::optional<QString> &) {
        return pageWith(std::vector<SharedTranscriptSnapshot>(stored.begin() + 1, stored.end()), std::nullopt);
    };
    // The latest transcript is the very item the service no longer holds, so the run has to clear
    // it as well as remove it from the list.
    manager->setLatestTranscript(stored.front());
    auto run = manager->runHistorySync();
    // The snapshot is still held by its gate, so these twenty can only have come from the store.
    spinUntil([&] { return manager->transcriptHistory().size() == 20; });
    EXPECT_TRUE(manager->hasMoreTranscripts());
    EXPECT_EQ(manager->transcriptHistory().front().id, uuidN(1));
    gate->set();
    runTask(std::move(run));

    EXPECT_FALSE(manager->latestTranscript());
    ASSERT_FALSE(manager->transcriptHistory().empty());
    EXPECT_EQ(manager->transcriptHistory().front().id, uuidN(2));
    EXPECT_EQ(manager->transcriptHistory().size(), 20u);
    EXPECT_TRUE(manager->hasMoreTranscripts());
    // With a store, further pages are read from it, so more transcripts can remain although there
    // is no service cursor.
    EXPECT_FALSE(manager->nextTranscriptsCursor());
    // The reload wrote the history cache.
    const auto cache = manager->loadTranscriptCache(kAccountA);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->items.size(), 20u);

    // Paging to the end: 56 visible, two pages of 20 and one of 16.
    runTask(manager->loadMoreTranscripts());
    runTask(manager->loadMoreTranscripts());
    EXPECT_EQ(manager->transcriptHistory().size(), 56u);
    EXPECT_FALSE(manager->hasMoreTranscripts());
    const QUuid revision = manager->historyRevision();
    runTask(manager->loadMoreTranscripts());
    // At the end of the history a further load must not renew the revision, which would announce a
    // change where there is none.
    EXPECT_EQ(manager->historyRevision(), revision);
}

// The failure does not escape from runHistorySync, and the latest transcript becomes the only
// history entry. The account still does not count as loaded, and statistics are asked for all the
// same.
TEST_F(ManagerTest, AFailedEngineRunStillShowsTheLatestTranscript)
{
    signIn();
    api->snapshot = [](qint64, const std::optional<QString> &) -> TranscriptSnapshotPage {
        throw VeskoAPIError::network(QStringLiteral("нет сети"));
    };
    manager->setLatestTranscript(snap(uuidN(7), "2026-03-01T07:59:00.000Z"));
    runTask(manager->runHistorySync());
    ASSERT_EQ(manager->transcriptHistory().size(), 1u);
    EXPECT_EQ(manager->transcriptHistory()[0].id, uuidN(7));
    EXPECT_FALSE(manager->hasLoadedHistoryForAccount());
    EXPECT_FALSE(manager->isRefreshingTranscriptHistory());
    EXPECT_EQ(statsService->count("stats"), 1);
}

TEST_F(ManagerTest, WithoutAStoreTheSnapshotPageIsShownAndBackfilled)
{
    databaseDirectory = env.root() + QStringLiteral("/blocked");
    TestEnvironment::writeFile(*databaseDirectory, "x");
    makeManager();
    signIn();
    ASSERT_EQ(manager->transcriptDB(), nullptr);

    int served = 0;
    // Each page continues where the last one ended, and its cursor names the next index: the first
    // 30 items end with c30, the following 200 with c230.
    api->snapshot = [&](qint64 limit, const std::optional<QString> &) {
        auto page = pageWith(items(served, int(limit)), QStringLiteral("c%1").arg(served + limit));
        served += int(limit);
        return page;
    };
    runTask(manager->runHistorySync());
    // Eleven requests are the first page and ten more. The drain after them would let a twelfth be
    // counted, so the checks below also prove that the backfill stops.
    spinUntil([&] { return api->count("snapshot") == 11; });
    drain();
    // 30 first, then 10 backfill pages of 200; the cursor after them stays for paging.
    EXPECT_EQ(api->count("snapshot:30"), 1);
    EXPECT_EQ(api->count("snapshot:200"), 10);
    EXPECT_EQ(manager->transcriptHistory().size(), 2030u);
    EXPECT_TRUE(manager->hasMoreTranscripts());
    EXPECT_EQ(manager->nextTranscriptsCursor(), QStringLiteral("c2030"));
    EXPECT_TRUE(manager->hasLoadedHistoryForAccount());

    // Paging from the service: a last page without a cursor ends the history.
    api->snapshot = [](qint64, const std::optional<QString> &) { return pageWith(items(5000, 3), std::nullopt); };
    runTask(manager->loadMoreTranscripts());
    // Paging takes up the cursor left by the backfill, here with a limit of 40. The three items it
    // brings make 2033.
    EXPECT_EQ(api->calls.back(), QStringLiteral("snapshot:40:c2030"));
    EXPECT_EQ(manager->transcriptHistory().size(), 2033u);
    EXPECT_FALSE(manager->hasMoreTranscripts());
}

// The store is empty and no run has taken place, so loading more makes no request at all and just
// settles that there is nothing further.
TEST_F(ManagerTest, AnEmptyStorePageFallsThroughToTheService)
{
    signIn();
    runTask(manager->loadMoreTranscripts());
    EXPECT_FALSE(manager->hasMoreTranscripts());
    EXPECT_TRUE(api->calls.empty());
}

TEST_F(ManagerTest, HistoryCacheRoundTripAndForeignLegacyValues)
{
    signIn();
    std::vector<SharedTranscriptSnapshot> history = items(1, 600);
    // Marks every other one of the first hundred as device-only: ids 1, 3, up to 99. That leaves
    // 550 entries to save, more than the 500 the cache keeps, and id 2 becomes the first.
    for (int i = 0; i < 50; ++i)
        history[i * 2].deviceOnly = true;
    manager->saveTranscriptCache(history);
    auto cache = manager->loadTranscriptCache(kAccountA.toUpper());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->userID, kAccountA);
    ASSERT_EQ(cache->items.size(), 500u);
    EXPECT_EQ(cache->items.front().id, uuidN(2));
    EXPECT_TRUE(std::none_of(cache->items.begin(), cache->items.end(), [](const auto &s) { return s.deviceOnly.value_or(false); }));

    // Only device-only entries: an empty list is still written.
    manager->saveTranscriptCache({history[0]});
    ASSERT_TRUE(manager->loadTranscriptCache(kAccountA));
    EXPECT_TRUE(manager->loadTranscriptCache(kAccountA)->items.empty());

    // The legacy key: used for the same account in another letter case, ignored for another.
    caches.remove(QStringLiteral("Vesko.transcriptCache.") + kAccountA);
    const auto legacy = [&](const QString &owner) {
        CachedTranscriptHistory value{owner, items(1, 3)};
        caches.setValue(QStringLiteral("Vesko.transcriptCache"),
                        QByteArray::fromStdString(coding::encodeText(value, coding::KeyStyle::plain)));
    };
    legacy(kAccountA.toUpper());
    EXPECT_TRUE(manager->loadTranscriptCache(kAccountA));
    legacy(kAccountB);
    EXPECT_FALSE(manager->loadTranscriptCache(kAccountA));
    // A value that cannot be parsed counts as no cache; the error does not reach the caller.
    caches.setValue(QStringLiteral("Vesko.transcriptCache"), QByteArray("{not json"));
    EXPECT_FALSE(manager->loadTranscriptCache(kAccountA));

    // Nothing is written without a current revision.
    session.token.reset();
    manager->saveTranscriptCache(items(1, 1));
    // The key was removed above, so its absence shows two things: this save wrote nothing, and the
    // earlier loads did not copy the legacy value over to it.
    EXPECT_FALSE(caches.contains(QStringLiteral("Vesko.transcriptCache.") + kAccountA));
}

TEST_F(ManagerTest, ActivationSeedsAnEmptyStoreFromTheCacheUnlessATokenIsStored)
{
    CachedTranscriptHistory value{kAccountA, items(1, 25)};
    // Must be written before signIn, as activation is the moment when the cache is read.
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kAccountA,
                    QByteArray::fromStdString(coding::encodeText(value, coding::KeyStyle::plain)));
    signIn();
    spinUntil([&] { return manager->transcriptHistory().size() == 20; });
    EXPECT_TRUE(manager->hasMoreTranscripts());
    // All 25 cached items go into the store and the first 20 are shown, but seeding from the cache
    // does not count as having loaded the history.
    EXPECT_FALSE(manager->hasLoadedHistoryForAccount());
    EXPECT_EQ(runTask(manager->transcriptDB()->visibleTranscriptCount()), 25);

    // With a stored sync token the cache is not read: account B starts empty.
    CachedTranscriptHistory other{kAccountB, items(100, 5)};
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kAccountB,
                    QByteArray::fromStdString(coding::encodeText(other, coding::KeyStyle::plain)));
    // A stored token says that this account has synced before, so an empty store is left empty
    // rather than filled with the five cached items.
    defaults.setValue(QStringLiteral("Vesko.lastSyncToken.") + kAccountB, QStringLiteral("s8:5"));
    signIn(kAccountB);
    drain();
    EXPECT_TRUE(manager->transcriptHistory().empty());
    EXPECT_EQ(runTask(manager->transcriptDB()->visibleTranscriptCount()), 0);
}

} // namespace
