// The transcript sync engine against an in-memory fake of the service's sync endpoints.

#include "storetesthelpers.h"

#include "typedsettings.h"

#include "sync/transcriptsyncengine.h"

#include "async.h"
#include "fakehttpserver.h"
#include "virtualclock.h"

#include <service/apisessionpool.h>
#include <service/deviceidentity.h>
#include <service/fakereachability.h>
#include <service/veskoapiclient.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

class FakeSyncService : public TranscriptSyncService {
public:
    // Has no default: calling an empty std::function throws std::bad_function_call, so a test must
    // set this before a run that pulls a snapshot. The changes handler gets a default in
    // SyncTest::SetUp.
    std::function<TranscriptSnapshotPage(const std::optional<QString> &)> snapshot;
    std::function<TranscriptChangePage(const QString &)> changes;
    // Optional, like remove. When unset, the fake acknowledges the request.
    std::function<std::optional<QString>(const QString &, bool)> archive;
    std::function<void(const QString &)> remove;
    // While null, snapshot fetches answer at once. When set, they suspend until the event fires,
    // which lets a test look at the engine in the middle of a run.
    std::shared_ptr<AsyncEvent> snapshotGate;
    // One list for all four endpoints, so its order also shows how pushes and pulls follow one
    // another. Only the two fetches add to limits.
    std::vector<QString> calls;
    std::vector<qint64> limits;

    QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString, QString token, qint64 limit,
                                                                std::optional<QString> cursor) override
    {
        // Logged before the gate, so a test can see that the fetch has begun while it is still
        // held. A dash marks the request without a cursor, the first page.
        calls.push_back("snapshot:" + cursor.value_or("-"));
        limits.push_back(limit);
        if (snapshotGate)
            co_await snapshotGate->wait();
        co_return snapshot(cursor);
    }
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString, QString, qint64 limit, QString cursor) override
    {
        calls.push_back("changes:" + cursor);
        limits.push_back(limit);
        co_return changes(cursor);
    }
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString, QString, QString id, bool archived) override
    {
        calls.push_back("archive:" + id + (archived ? ":true" : ":false"));
        // Without a handler, moving to trash is confirmed with a fixed server time and restoring
        // is confirmed with no time.
        co_return archive ? archive(id, archived) : (archived ? std::optional<QString>("2026-03-01T09:00:00.000Z") : std::nullopt);
    }
    QCoro::Task<> deleteSyncedTranscript(QString, QString, QString id) override
    {
        calls.push_back("delete:" + id);
        if (remove)
            remove(id);
        co_return;
    }
    int count(const QString &prefix) const
    {
        // Matches by prefix, so "snapshot" counts all snapshot pages whatever their cursor, and
        // "delete" counts deletions of any id.
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(prefix); }));
    }
};

// The defaults make a page that can complete a snapshot: authoritative, protocol 8 and a usable
// checkpoint. A test changes one of them to get an incomplete one. An empty next cursor marks the
// last page.
TranscriptSnapshotPage snapshotPage(std::vector<SharedTranscriptSnapshot> items, std::optional<QString> next,
                                    QString checkpoint = "s8:10", bool authoritative = true, qint64 protocol = 8)
{
    TranscriptSnapshotPage p;
    p.items = std::move(items);
    p.nextCursor = std::move(next);
    p.authoritative = authoritative;
    p.syncCheckpoint = checkpoint;
    p.protocolVersion = protocol;
    return p;
}

// Builds an acceptable page as long as the token suits the request: above the cursor, or equal to
// it when there are no items and no further pages.
TranscriptChangePage changePage(std::vector<SharedTranscriptSnapshot> items, QString token, bool hasMore = false)
{
    TranscriptChangePage p;
    p.authoritative = true;
    p.protocolVersion = 8;
    p.items = std::move(items);
    p.syncToken = token;
    p.hasMore = hasMore;
    return p;
}

// Turns the outcome of a call into text that can be compared. Only VeskoAPIError is caught; an
// exception of an unrelated type passes through and fails the test instead of being mistaken for a
// message.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VeskoAPIError &e) {
        return e.message();
    }
    return "no error";
}

class SyncTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The store must exist before the engine, which is built from a reference to it.
        db = openStore();
        DiagnosticLogger::Options options;
        options.directory = env.root() + "/group";
        logger = std::make_unique<DiagnosticLogger>(options);
        engine = std::make_unique<TranscriptSyncEngine>(*db, TranscriptSyncPreferences{&settings}, logger.get());
        // Echoes the cursor with no items, which the engine accepts as "nothing new". Tests that
        // care only about the snapshot or the pushes can then complete a run without scripting
        // changes.
        service.changes = [](const QString &cursor) { return changePage({}, cursor); };
    }
    TranscriptSyncEngine::RunSummary run() { return await(engine->sync(service, "http://127.0.0.1:1", "token")); }
    // Reads the settings directly under the engine's own key, so it shows what a run persisted and
    // not what the engine holds in memory.
    std::optional<QString> token() const { return settings.optionalString(engine->syncTokenKey()); }
    QString logs()
    {
        // Flush first, so that the lines of the run just finished are there to be read.
        logger->flush();
        return logger->recentLogs().value_or(QString());
    }

    // The engine is declared after the store, settings and logger it uses. Members are destroyed
    // in reverse order, so it goes before them; keep this order when adding fields.
    std::unique_ptr<TranscriptDatabase> db;
    TypedSettings settings;
    std::unique_ptr<DiagnosticLogger> logger;
    std::unique_ptr<TranscriptSyncEngine> engine;
    FakeSyncService service;
};

TEST(SyncToken, UsableTokensTable)
{
    // A usable token is "s8:" followed by a whole number from 0 to the qint64 maximum. A sign is
    // allowed, so "+7" gives 7 and "-0" gives 0, but "-1" is refused. A space, trailing letters,
    // missing digits or another prefix yield no value. The twenty-digit number overflows and is
    // refused rather than clamped, while the maximum itself passes.
    const std::pair<std::optional<QString>, std::optional<qint64>> cases[] = {
        {QString("s8:0"), 0},     {QString("s8:42"), 42}, {QString("s8:+7"), 7},  {QString("s8:-0"), 0},
        {QString("s8:-1"), {}},   {QString("s8:"), {}},   {QString("s7:5"), {}},  {QString("s8: 5"), {}},
        {QString("s8:5x"), {}},   {QString("s8:99999999999999999999"), {}},         {std::nullopt, {}},
        {QString("s8:9223372036854775807"), std::numeric_limits<qint64>::max()},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(TranscriptSyncEngine::tokenValue(text), value) << text.value_or("<none>").toStdString();
}

TEST_F(SyncTest, NoTokenPullsSnapshotThenChanges)
{
    // Two rows the server will not list. The first came from the server, so its absence from a
    // complete snapshot means it was deleted there. The second was dictated locally and not
    // uploaded, so its absence proves nothing and it must survive.
    await(db->mergeRemoteItems({snap(uuidN(90), "2026-02-01T00:00:00.000Z", "уже нет на сервере")}));
    await(db->recordLocalDictation(snap(uuidN(91), "2026-02-01T00:00:00.000Z", "ещё не загружено", "local")));
    service.snapshot = [](const std::optional<QString> &cursor) {
        if (!cursor)
            return snapshotPage({snap(uuidN(1).toUpper(), "2026-03-01T08:00:00.000Z"), snap(uuidN(2), "2026-03-01T08:00:01.000Z")},
                                QString("c1"));
        // Id 1 comes a second time here, as can happen when rows shift between pages. The
        // checkpoint also differs from the first page's; continuing from 99 would skip the changes
        // numbered 11 to 99.
        return snapshotPage({snap(uuidN(3), "2026-03-01T08:00:02.000Z"), snap(uuidN(1), "2026-03-01T08:00:00.000Z")},
                            std::nullopt, "s8:99");
    };
    service.changes = [](const QString &cursor) {
        EXPECT_EQ(cursor, "s8:10"); // the first page's checkpoint serves for the snapshot
        // One new row and one tombstone. The tombstone hits id 2, which the snapshot has just
        // delivered, so the changes have to be applied after the snapshot.
        return changePage({snap(uuidN(4), "2026-03-01T08:00:03.000Z"), snap(uuidN(2), "", "", "cloud", "deleted")}, "s8:12");
    };
    bool firstPageSeen = false;
    auto onFirst = [&]() -> QCoro::Task<> {
        firstPageSeen = true;
        co_return;
    };
    const auto summary = await(engine->sync(service, "http://127.0.0.1:1", "token", onFirst));
    EXPECT_TRUE(firstPageSeen);
    // Merged: ids 1, 2 and 3 from the snapshot, with the repeated id 1 counted once, plus id 4
    // from the changes. Removed: id 90, missing from the snapshot, plus id 2 by its tombstone. The
    // last field says whether the run was skipped.
    EXPECT_EQ(summary, (TranscriptSyncEngine::RunSummary{3 + 1, 1 + 1, false}));
    EXPECT_EQ(service.calls, (std::vector<QString>{"snapshot:-", "snapshot:c1", "changes:s8:10"}));
    EXPECT_EQ(service.limits, (std::vector<qint64>{200, 200, 200}));
    EXPECT_EQ(token(), "s8:12");
    EXPECT_FALSE(await(db->containsVisibleTranscript(uuidN(90))));
    EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(91))));
    EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(1))));
    EXPECT_FALSE(await(db->containsVisibleTranscript(uuidN(2))));
    EXPECT_TRUE(db->hasReconciledFullSync());

    // The next run continues from the stored token.
    service.calls.clear();
    service.changes = [](const QString &cursor) { return changePage({}, cursor); };
    EXPECT_EQ(run(), (TranscriptSyncEngine::RunSummary{0, 0, false}));
    EXPECT_EQ(service.calls, (std::vector<QString>{"changes:s8:12"}));
}

// Removing rows by absence is right only if the list is known to be whole. Here the last page
// casts doubt on that, so its items are merged but nothing is removed, no token is stored and no
// changes are requested. The next run therefore starts with a snapshot again.
TEST_F(SyncTest, IncompleteSnapshotRemovesNothingAndStoresNoToken)
{
    struct Variant {
        const char *name;
        std::function<void(TranscriptSnapshotPage &)> spoil;
    };
    // Each variant spoils one property and leaves the rest valid, so a failure points to a single
    // condition.
    const Variant variants[] = {
        {"not authoritative", [](TranscriptSnapshotPage &p) { p.authoritative = false; }},
        {"protocol 7", [](TranscriptSnapshotPage &p) { p.protocolVersion = 7; }},
        {"no protocol", [](TranscriptSnapshotPage &p) { p.protocolVersion.reset(); }},
        {"no checkpoint", [](TranscriptSnapshotPage &p) { p.syncCheckpoint.reset(); }},
        {"unusable checkpoint", [](TranscriptSnapshotPage &p) { p.syncCheckpoint = "s8:-3"; }},
    };
    // The store is kept between variants, so the row that must survive is merged again and the
    // engine is new each time. From the second variant on, ids 1 and 2 are already stored, yet the
    // expected merge count stays 2: it counts rows received, not rows new to the store.
    for (const auto &v : variants) {
        const QString gone = uuidN(90);
        await(db->mergeRemoteItems({snap(gone, "2026-02-01T00:00:00.000Z")}));
        engine = std::make_unique<TranscriptSyncEngine>(*db, TranscriptSyncPreferences{&settings}, logger.get());
        service.calls.clear();
        service.snapshot = [&](const std::optional<QString> &cursor) {
            if (!cursor)
                return snapshotPage({snap(uuidN(1), "2026-03-01T08:00:00.000Z")}, QString("c1"));
            // Only the last page is spoilt. The first one still carries the usable checkpoint
            // "s8:10", so the "no checkpoint" variant shows that a good first page is not enough.
            auto page = snapshotPage({snap(uuidN(2), "2026-03-01T08:00:00.000Z")}, std::nullopt);
            v.spoil(page);
            return page;
        };
        const auto summary = run();
        EXPECT_EQ(summary, (TranscriptSyncEngine::RunSummary{2, 0, false})) << v.name;
        EXPECT_FALSE(token()) << v.name;
        EXPECT_TRUE(await(db->containsVisibleTranscript(gone))) << v.name;
        EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(2)))) << v.name;
        EXPECT_EQ(service.count("changes"), 0) << v.name;
    }
}

TEST_F(SyncTest, RepeatedSnapshotCursorGivesTheExactMessage)
{
    service.snapshot = [](const std::optional<QString> &cursor) {
        // The cursor "c1" is returned for the first page and again for the request made with "c1".
        // Following it would loop for ever. The id depends on the cursor, so the test can tell
        // which page was merged.
        return snapshotPage({snap(uuidN(cursor ? 2 : 1), "2026-03-01T08:00:00.000Z")}, QString("c1"));
    };
    EXPECT_EQ(messageOf([&] { run(); }), "Сервер повторил страницу истории. Повтори синхронизацию.");
    // The running flag must be cleared on the error path too, or later runs would be skipped.
    EXPECT_FALSE(engine->isSyncing());
    EXPECT_FALSE(token());
    // Pages merged before the error stay merged.
    EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(2))));
}

// Starts from a store that holds a row and a token "s8:5", so a run goes straight to changes.
class ChangesTest : public SyncTest {
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        // The row is needed: with an empty store the engine drops the token and asks for a
        // snapshot, for which these tests have no handler.
        await(db->mergeRemoteItems({snap(uuidN(50), "2026-02-01T00:00:00.000Z")}));
        settings.setValue(engine->syncTokenKey(), QString("s8:5"));
    }
};

TEST_F(ChangesTest, AcceptanceTable)
{
    // The page is a function because it is built anew for the fetch and once more when the
    // expected token is read from it.
    struct Case {
        const char *name;
        std::function<TranscriptChangePage()> page;
        QString message; // empty: accepted
    };
    const QString refused = "Сервер не подтвердил страницу изменений.";
    auto item = [] { return std::vector<SharedTranscriptSnapshot>{snap(uuidN(1), "2026-03-01T08:00:00.000Z")}; };
    // With the cursor at 5, token 6 is accepted with items. Token 5 is accepted only on an empty
    // last page: with items it is refused, and with more pages announced it gets a message of its
    // own because the next request would be the same. Token 4 is a step back and is refused even
    // without items.
    const Case cases[] = {
        {"accepted", [&] { return changePage(item(), "s8:6"); }, ""},
        {"empty last page with the same token", [] { return changePage({}, "s8:5"); }, ""},
        {"items with the same token", [&] { return changePage(item(), "s8:5"); }, refused},
        {"token below the cursor", [] { return changePage({}, "s8:4"); }, refused},
        {"not authoritative",
         [&] {
             auto p = changePage(item(), "s8:6");
             p.authoritative.reset();
             return p;
         },
         refused},
        {"protocol 7",
         [&] {
             auto p = changePage(item(), "s8:6");
             p.protocolVersion = 7;
             return p;
         },
         refused},
        {"no token",
         [&] {
             auto p = changePage(item(), "s8:6");
             p.syncToken.reset();
             return p;
         },
         refused},
        {"foreign token", [&] { return changePage(item(), "s9:6"); }, refused},
        {"more pages with a repeated token", [] { return changePage({}, "s8:5", true); }, "Сервер повторил страницу изменений."},
    };
    for (const auto &c : cases) {
        // Reset for each case, since an accepted page moves the token. After the first case it is
        // 6, and the second case's "s8:5" would then count as a step back.
        settings.setValue(engine->syncTokenKey(), QString("s8:5"));
        service.changes = [&](const QString &) { return c.page(); };
        const QString message = messageOf([&] { run(); });
        if (c.message.isEmpty()) {
            EXPECT_EQ(message, "no error") << c.name;
            EXPECT_EQ(token(), c.page().syncToken) << c.name;
        } else {
            EXPECT_EQ(message, c.message) << c.name;
            // A refused page leaves the token alone, so the next run asks for the same changes
            // again.
            EXPECT_EQ(token(), "s8:5") << c.name;
        }
    }
}

TEST_F(ChangesTest, TokenCycleAcrossPagesIsRefused)
{
    service.changes = [](const QString &cursor) {
        // 5 -> 6 -> 7 -> 6 ...
        return changePage({}, cursor == "s8:5" ? "s8:6" : cursor == "s8:6" ? "s8:7" : "s8:6", true);
    };
    // Tokens may not go back, so a cycle fails the acceptance test at the step back.
    EXPECT_EQ(messageOf([&] { run(); }), "Сервер не подтвердил страницу изменений.");
    // The pages with tokens 6 and 7 were accepted before the failure, yet 5 is still stored: the
    // token is saved at the end of the pull, not page by page.
    EXPECT_EQ(token(), "s8:5");
}

TEST_F(ChangesTest, FiveHundredthPageWithMoreIsAnError)
{
    service.changes = [](const QString &cursor) {
        // The cursor is a token the engine has already accepted, so it has a value and can be
        // dereferenced.
        const qint64 n = *TranscriptSyncEngine::tokenValue(cursor);
        return changePage({snap(uuidN(int(n % 1000)), "2026-03-01T08:00:00.000Z")}, QString("s8:%1").arg(n + 1), true);
    };
    EXPECT_EQ(messageOf([&] { run(); }), "Слишком много страниц изменений. Повтори синхронизацию.");
    // Cursors run from 5 to 504, which makes 500 requests. The last answer still announces more,
    // so the run gives up there instead of asking for a 501st page.
    EXPECT_EQ(service.count("changes"), 500);
    EXPECT_EQ(token(), "s8:5");

    // 499 pages with more and a last one without: accepted.
    service.calls.clear();
    service.changes = [](const QString &cursor) {
        const qint64 n = *TranscriptSyncEngine::tokenValue(cursor);
        // The 500th request has cursor 504 and returns token 505. As 505 < 505 is false, it
        // announces no more pages, and the run ends exactly at the limit.
        return changePage({}, QString("s8:%1").arg(n + 1), n + 1 < 5 + 500);
    };
    run();
    EXPECT_EQ(service.count("changes"), 500);
    EXPECT_EQ(token(), "s8:505");
}

TEST_F(ChangesTest, InvalidationDuringPullLeavesTheTokenUnchanged)
{
    service.changes = [&](const QString &cursor) {
        // Invalidates while the fetch is in progress, so the engine receives a valid page for a
        // run that is already cancelled. It has to check after the await and before touching the
        // store.
        engine->invalidate();
        return changePage({snap(uuidN(1), "2026-03-01T08:00:00.000Z")}, "s8:9");
    };
    EXPECT_THROW(run(), CancelledError);
    EXPECT_EQ(token(), "s8:5");
    EXPECT_FALSE(engine->isSyncing());
    EXPECT_FALSE(await(db->containsVisibleTranscript(uuidN(1)))); // stopped before the merge
    // Invalidation cancels only the run in progress: the same engine then completes a new one.
    service.changes = [](const QString &) { return changePage({}, "s8:6"); };
    run();
    EXPECT_EQ(token(), "s8:6");
}

TEST_F(ChangesTest, StoreCheckDropsTheTokenOfAnEmptyStore)
{
    // A store with no rows beside a token that claims to be up to change 77. Continuing from it
    // would leave the earlier history missing, so the engine has to start with a snapshot.
    auto empty = openStore(uuidN(300));
    TranscriptSyncEngine fresh(*empty, TranscriptSyncPreferences{&settings}, logger.get());
    settings.setValue(fresh.syncTokenKey(), QString("s8:77"));
    // Not authoritative on purpose: no new token is stored afterwards, so an absent token proves
    // that the old one was dropped and not just replaced.
    service.snapshot = [](const std::optional<QString> &) { return snapshotPage({}, std::nullopt, "s8:3", false); };
    await(fresh.sync(service, "http://127.0.0.1:1", "token"));
    EXPECT_EQ(service.calls, std::vector<QString>{"snapshot:-"});
    EXPECT_FALSE(settings.optionalString(fresh.syncTokenKey()));
}

TEST_F(SyncTest, SecondRunDuringARunIsSkipped)
{
    service.snapshotGate = std::make_shared<AsyncEvent>();
    service.snapshot = [](const std::optional<QString> &) { return snapshotPage({}, std::nullopt); };
    std::optional<TranscriptSyncEngine::RunSummary> first;
    // The lambda is a coroutine that uses its captures after suspending. They live in the closure,
    // not in the coroutine frame, so the closure needs a name and must outlive the task.
    auto runFirst = [&]() -> QCoro::Task<> { first = co_await engine->sync(service, "b", "t"); };
    auto task = runFirst();
    // Wait until the first run is held at the gate; only then is the second one sure to overlap
    // it.
    ASSERT_TRUE(spinUntil([&] { return service.count("snapshot") == 1; }));
    EXPECT_TRUE(engine->isSyncing());
    // The second call returns at once, marked as skipped and without an error, and sends no
    // request of its own.
    EXPECT_EQ(run(), (TranscriptSyncEngine::RunSummary{0, 0, true}));
    EXPECT_EQ(service.count("snapshot"), 1);
    service.snapshotGate->set();
    // Setting the event only allows the first run to go on; the event loop has to turn until it
    // has finished.
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(first->skipped);
    EXPECT_FALSE(engine->isSyncing());
}

TEST_F(SyncTest, ConflictOnTrashMoveLeavesAFinalTombstone)
{
    await(db->mergeRemoteItems({snap(uuidN(1), "2026-03-01T08:00:00.000Z"), snap(uuidN(2), "2026-03-01T08:00:00.000Z")}));
    await(db->setArchived(uuidN(1), true, clock.wallNow()));
    await(db->setArchived(uuidN(2), true, clock.wallNow()));
    // The server refuses the move of id 1 with a conflict and confirms the move of id 2 with its
    // own time.
    service.archive = [](const QString &id, bool) -> std::optional<QString> {
        if (id == uuidN(1))
            throw VeskoAPIError::api(409, std::nullopt, {});
        return QString("2026-03-01T09:30:00.000Z");
    };
    service.snapshot = [](const std::optional<QString> &) {
        // Offers id 1 again as a live row. The page is not authoritative because it leaves out id
        // 2, whose absence must not be read as a deletion.
        return snapshotPage({snap(uuidN(1), "2026-03-01T08:00:00.000Z", "вернулся")}, std::nullopt, "s8:1", false);
    };
    run();
    EXPECT_FALSE(await(db->transcript(uuidN(1))).has_value()); // the stale server copy did not revive it
    // A conflict settles the change just as a confirmation does, so neither id is sent again.
    EXPECT_TRUE(await(db->pendingTrashChanges()).empty());
    // The server's time replaces the local one set above.
    EXPECT_EQ(await(db->transcript(uuidN(2)))->archivedAt, "2026-03-01T09:30:00.000Z");
}

TEST_F(SyncTest, PushErrorsDeferAndThePullStillRuns)
{
    for (int i = 0; i < 150; ++i)
        await(db->markDeleted(uuidN(i)));
    await(db->markDeleted("not-a-uuid"));
    // Not authoritative, so no token is stored and each run below pulls a snapshot.
    service.snapshot = [](const std::optional<QString> &) { return snapshotPage({}, std::nullopt, "s8:1", false); };

    // 401: logged by type, the pull still runs, everything stays pending.
    service.remove = [](const QString &) { throw VeskoAPIError::api(401, std::nullopt, {}); };
    run();
    // One request out of 150 possible ones: a 401 would meet the other ids too, so the push stops
    // at the first.
    EXPECT_EQ(service.count("delete"), 1);
    EXPECT_EQ(service.count("snapshot"), 1);
    EXPECT_TRUE(logs().contains("[TranscriptSync]"));
    EXPECT_TRUE(logs().contains("pending deletions deferred: VeskoAPIError")) << logs().toStdString();

    // 404 and foreign errors skip the id; a network error stops the push quietly.
    service.calls.clear();
    int n = 0;
    service.remove = [&](const QString &) {
        ++n;
        if (n == 1)
            throw VeskoAPIError::api(404, std::nullopt, {});
        if (n == 2)
            throw std::runtime_error("odd");
        if (n == 5)
            throw VeskoAPIError::network("Сервер не подтвердил удаление записи.");
    };
    run();
    EXPECT_EQ(service.count("delete"), 5);
    // Calls 3 and 4 succeed and leave the queue. The ids that got the 404, the odd error and the
    // network error all stay pending, so 151 becomes 149.
    EXPECT_EQ(await(db->pendingDeletionIDs()).size(), 151u - 2u);

    // A clean run pushes at most 100; the non-UUID id is never sent.
    service.calls.clear();
    service.remove = nullptr;
    run();
    // Of the 149 pending ids, 148 are valid UUIDs. This run sends 100 of them and the next one the
    // remaining 48, leaving only the malformed id.
    EXPECT_EQ(service.count("delete"), 100);
    run();
    EXPECT_EQ(await(db->pendingDeletionIDs()), std::vector<QString>{"not-a-uuid"});
    for (const auto &c : service.calls)
        EXPECT_FALSE(c.contains("not-a-uuid"));
}

TEST_F(SyncTest, TrashPushStopsOnServerErrorsAndEndsOnStoreErrors)
{
    for (int i = 1; i <= 3; ++i) {
        await(db->mergeRemoteItems({snap(uuidN(i), "2026-03-01T08:00:00.000Z")}));
        await(db->setArchived(uuidN(i), true, clock.wallNow()));
    }
    service.snapshot = [](const std::optional<QString> &) { return snapshotPage({}, std::nullopt, "s8:1", false); };
    service.archive = [](const QString &, bool) -> std::optional<QString> { throw VeskoAPIError::api(503, std::nullopt, {}); };
    run();
    // A 503 concerns the server and not the one id, so the push stops after a single request and
    // all three moves stay pending.
    EXPECT_EQ(service.count("archive"), 1);
    EXPECT_EQ(await(db->pendingTrashChanges()).size(), 3u);

    // An acknowledgement that does not match the request is the client's network error.
    service.calls.clear();
    service.archive = [](const QString &, bool) -> std::optional<QString> {
        throw VeskoAPIError::network("Сервер не подтвердил корзину.");
    };
    // Called directly, because a whole run defers push errors and would hide the difference: a
    // network error ends the push quietly, while a 401 reaches the caller.
    EXPECT_NO_THROW(await(engine->pushTrashChanges(service, "b", "t")));
    EXPECT_EQ(service.count("archive"), 1);
    service.archive = [](const QString &, bool) -> std::optional<QString> { throw VeskoAPIError::api(401, std::nullopt, {}); };
    EXPECT_THROW(await(engine->pushTrashChanges(service, "b", "t")), VeskoAPIError);
}

TEST_F(SyncTest, RunsThroughTheServiceClientAgainstALocalServer)
{
    // One row to delete and one to move to trash, so both pushes have something to send.
    await(db->mergeRemoteItems({snap(uuidN(7), "2026-02-01T00:00:00.000Z"), snap(uuidN(8), "2026-02-01T00:00:00.000Z")}));
    await(db->markDeleted(uuidN(7)));
    await(db->setArchived(uuidN(8), true, clock.wallNow()));

    FakeHttpServer server;
    // Routes by method first, then by path; whatever is left is the changes request. Its reply
    // repeats the checkpoint "s8:3" with no items, the accepted form of "nothing new".
    server.setHandler([](const RecordedRequest &r) {
        if (r.method == "DELETE")
            return FakeResponse::json(200, R"({"id":")" + uuidN(7).toUpper().toUtf8() + R"(","deleted":true})");
        if (r.method == "PUT")
            return FakeResponse::json(200, R"({"id":")" + uuidN(8).toUtf8() + R"(","archived":true,"archived_at":"2026-03-01T10:00:00.000Z"})");
        // Id 8 comes back with the archive time just confirmed. Id 9 has no word count or archive
        // time, so the client must accept rows without them. With no next cursor, this is the only
        // page.
        if (r.path.endsWith("/snapshot"))
            return FakeResponse::json(200, R"({"items":[{"id":")" + uuidN(8).toUpper().toUtf8() + R"(","status":"ready","language":"ru",
                "mode":"cloud","raw_text":"сырой","clean_text":"чистый","created_at":"2026-02-01T00:00:00.000Z","word_count":2,
                "archived_at":"2026-03-01T10:00:00.000Z"},{"id":")" + uuidN(9).toUtf8() + R"(","status":"ready","language":"ru",
                "mode":"cloud","raw_text":"а","clean_text":"б","created_at":"2026-02-02T00:00:00.000Z"}],
                "authoritative":true,"protocol_version":8,"sync_checkpoint":"s8:3"})");
        return FakeResponse::json(200, R"({"authoritative":true,"protocol_version":8,"items":[],"sync_token":"s8:3","has_more":false})");
    });
    // Declared in order of dependence: the pool refers to the clock and reachability, and the
    // client to the pool's session and the identity. Reverse destruction then takes the users down
    // first.
    VirtualClock netClock;
    FakeReachability reachability;
    APISessionPool pool{netClock, reachability};
    TypedSettings defaults, appGroup;
    DeviceIdentity identity{defaults, &appGroup};
    VeskoAPIClient client(pool.session(10, 15), ServiceEnvironment{&defaults, &identity, nullptr, &netClock});
    ApiTranscriptSyncService api(client);

    const auto summary = await(engine->sync(api, server.baseUrl().toString(), "secret-token"));
    // Ids 8 and 9 are merged. Id 7 is missing from this complete snapshot but does not count as
    // removed, having been deleted locally before the run.
    EXPECT_EQ(summary, (TranscriptSyncEngine::RunSummary{2, 0, false}));
    EXPECT_EQ(token(), "s8:3");
    EXPECT_TRUE(await(db->pendingDeletionIDs()).empty());
    EXPECT_TRUE(await(db->pendingTrashChanges()).empty());
    EXPECT_EQ(await(db->transcript(uuidN(9)))->cleanText, "б");
    const auto requests = server.requests();
    // Deletion, trash move, snapshot, changes: pushing first lets the snapshot already reflect the
    // local edits. This is an ASSERT because the lines below index into the list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/v1/transcripts/sync/" + uuidN(7));
    EXPECT_EQ(requests[1].path, "/v1/transcripts/sync/" + uuidN(8) + "/archive");
    EXPECT_EQ(requests[1].body, R"({"archived":true})");
    EXPECT_EQ(requests[2].query.queryItemValue("limit"), "200");
    // Decoded before comparing, since the colon may be percent-encoded in the query.
    EXPECT_EQ(requests[3].query.queryItemValue("cursor", QUrl::FullyDecoded), "s8:3");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("Authorization"), "Bearer secret-token");
}

} // namespace
