/*
 * Lets tests run a real TranscriptManager against doubles held in memory. The fixture owns the
 * doubles and hands them to the manager through its options and setSession(). A test scripts a
 * reply or changes a field, acts on the manager, lets drain() run the event loop, then reads what
 * the doubles recorded. A service call is noted first, may wait at a gate, and only then runs its
 * scripted callback. The manager holds pointers into the fixture, so it has to be destroyed before
 * the members it uses.
 */
#pragma once
// Fixtures of the transcript manager tests: a fake session, an in-memory fake of the
// service's history calls, a fake realtime feed and a fixture that builds the manager.

#include "storetesthelpers.h"

#include "history/transcriptmanager.h"
#include "typedsettings.h"

#include <service/fakereachability.h>

#include "async.h"
#include "deviceonlypolicy.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace vesko::test {

class FakeSession : public TranscriptSessionProvider {
public:
    // Empty until signIn() assigns an account, so a new fixture starts signed out.
    std::optional<QString> user;
    QString baseURL = QStringLiteral("http://127.0.0.1:9");
    std::optional<QString> token = QStringLiteral("token");

    /// Set once the manager is gone: every read after it is a gone manager's, counted here.
    bool managerGone = false;
    // Mutable because the const getters do the counting.
    mutable int readsAfterGone = 0;

    std::optional<QString> signedInUserID() const override
    {
        noteRead();
        return user;
    }
    QString serviceBaseURL() const override
    {
        noteRead();
        return baseURL;
    }
    std::optional<QString> memoryToken() const override
    {
        noteRead();
        return token;
    }

private:
    // One call to each of the three getters adds 3 once managerGone is set, and 0 before that.
    void noteRead() const { readsAfterGone += managerGone ? 1 : 0; }
};

/// Scripted replies per call kind; every call is recorded as "<kind>" or "<kind>:<detail>".
class FakeHistoryService : public TranscriptHistoryService {
public:
    // Entries are pushed before the gate, so a call that is still waiting already shows here.
    std::vector<QString> calls;
    // The callbacks run after the gate, so one replaced while a call waits is the one that answers
    // it.
    std::function<TranscriptSnapshotPage(qint64 limit, const std::optional<QString> &cursor)> snapshot;
    std::function<TranscriptChangePage(const QString &cursor)> changes;
    std::function<UserStatsResponse()> stats;
    std::function<WordAnalyticsResponse()> words;
    std::function<OfflineTranscriptResponse(const std::vector<ReportOfflineItem> &)> report;
    std::function<OfflineTranscriptResponse(const std::vector<SyncLocalItem> &)> upload;
    // Whole batches in order of arrival, since the entry in calls carries only the batch size.
    std::vector<std::vector<ReportOfflineItem>> reports;
    std::vector<std::vector<SyncLocalItem>> uploads;
    /// When set, the named call kind waits for the gate before it answers.
    std::map<QString, std::shared_ptr<AsyncEvent>> gates;

    // Gives every callback a working default, because calling an empty std::function throws. A
    // test replaces only the replies it cares about.
    FakeHistoryService()
    {
        snapshot = [](qint64, const std::optional<QString> &) {
            TranscriptSnapshotPage page;
            page.authoritative = true;
            page.syncCheckpoint = QStringLiteral("s8:1");
            page.protocolVersion = 8;
            return page;
        };
        // Returns the caller's own cursor with hasMore false, so a loop over change pages ends
        // after one page and the position does not move.
        changes = [](const QString &cursor) {
            TranscriptChangePage page;
            page.authoritative = true;
            page.protocolVersion = 8;
            page.syncToken = cursor;
            page.hasMore = false;
            return page;
        };
        stats = [] { return UserStatsResponse{}; };
        words = [] { return WordAnalyticsResponse{}; };
        // A report confirms statistics alone, while an upload also confirms the stored text.
        report = [](const std::vector<ReportOfflineItem> &items) { return acknowledge(items, false); };
        upload = [](const std::vector<SyncLocalItem> &items) { return acknowledge(items, true); };
    }

    // Works for any item type with a client_id. It answers one acknowledgement per item in the
    // same order, so an empty batch gets an empty reply.
    template<typename Item>
    static OfflineTranscriptResponse acknowledge(const std::vector<Item> &items, bool text)
    {
        OfflineTranscriptResponse reply;
        for (const auto &item : items) {
            OfflineTranscriptAcknowledgement ack;
            ack.clientId = item.client_id;
            ack.statsRecorded = true;
            ack.textStored = text;
            // The transcript id is filled in only for stored text, and equals the client id.
            if (text)
                ack.transcriptId = item.client_id;
            reply.acknowledgements.push_back(ack);
        }
        return reply;
    }

    // Matches by prefix: "snapshot" counts every snapshot call, "snapshot:50:" only those with
    // that limit.
    int count(const QString &prefix) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(prefix); }));
    }

    // Returns at once when the kind has no entry or a null event. Otherwise the calling coroutine
    // stays suspended until the event is set.
    QCoro::Task<> gate(const QString &kind)
    {
        const auto it = gates.find(kind);
        if (it == gates.end() || !it->second)
            co_return;
        // This copy keeps the event alive during the wait, even if the test erases the map entry.
        auto event = it->second;
        co_await event->wait();
    }

    // A first page of 50 is recorded as "snapshot:50:-", the dash meaning no cursor. The arguments
    // are taken by value because the coroutine may outlive the caller's own variables while it
    // waits.
    QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString, QString, qint64 limit, std::optional<QString> cursor) override
    {
        calls.push_back(QStringLiteral("snapshot:") + QString::number(limit) + QStringLiteral(":") + cursor.value_or("-"));
        co_await gate(QStringLiteral("snapshot"));
        co_return snapshot(limit, cursor);
    }
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString, QString, qint64, QString cursor) override
    {
        calls.push_back(QStringLiteral("changes:") + cursor);
        co_await gate(QStringLiteral("changes"));
        co_return changes(cursor);
    }
    // Has no gate or callback. Archiving answers a fixed time and restoring answers nothing, and
    // both leave the same "archive:<id>" entry.
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString, QString, QString id, bool archived) override
    {
        calls.push_back(QStringLiteral("archive:") + id);
        co_return archived ? std::optional<QString>(QStringLiteral("2026-03-01T08:00:00.000Z")) : std::nullopt;
    }
    QCoro::Task<> deleteSyncedTranscript(QString, QString, QString id) override
    {
        calls.push_back(QStringLiteral("delete:") + id);
        co_return;
    }
    QCoro::Task<UserStatsResponse> fetchTranscriptStats(QString, QString) override
    {
        calls.push_back(QStringLiteral("stats"));
        co_await gate(QStringLiteral("stats"));
        co_return stats();
    }
    QCoro::Task<WordAnalyticsResponse> fetchWordAnalytics(QString, QString) override
    {
        calls.push_back(QStringLiteral("words"));
        co_return words();
    }
    // The batch is stored before the wait, so a test can inspect it while the gate is still
    // closed.
    QCoro::Task<OfflineTranscriptResponse> reportOfflineItems(QString, QString, std::vector<ReportOfflineItem> items) override
    {
        calls.push_back(QStringLiteral("report:") + QString::number(items.size()));
        reports.push_back(items);
        co_await gate(QStringLiteral("report"));
        co_return report(items);
    }
    QCoro::Task<OfflineTranscriptResponse> syncLocalItems(QString, QString, std::vector<SyncLocalItem> items) override
    {
        calls.push_back(QStringLiteral("upload:") + QString::number(items.size()));
        uploads.push_back(items);
        co_await gate(QStringLiteral("upload"));
        co_return upload(items);
    }
};

// Writes through pointers to variables of the test, because the manager creates and owns each
// feed. Those variables must outlive it.
class FakeRealtime : public TranscriptRealtime {
public:
    int *starts;
    int *stops;
    Handler *handler;
    FakeRealtime(int *starts, int *stops, Handler *handler)
        : starts(starts)
        , stops(stops)
        , handler(handler)
    {
    }
    // Hands the handler to the test, which can then push events itself. The feed counts as
    // connected before start() returns.
    void start(const QString &, Handler h) override
    {
        ++*starts;
        *handler = std::move(h);
        m_connected = true;
        Q_EMIT isConnectedChanged(true);
    }
    // Clears the flag without a signal. The handler stays in the test's variable.
    void stop() override
    {
        ++*stops;
        m_connected = false;
    }
    bool isConnected() const override { return m_connected; }

private:
    bool m_connected = false;
};

inline const QString kAccountA = QStringLiteral("0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d");
inline const QString kAccountB = QStringLiteral("1c8f7b2d-3e4f-4b6c-9d0e-1f2a3b4c5d6e");

class ManagerTest : public StoreTest {
protected:
    void SetUp() override { makeManager(); }
    void TearDown() override { drain(); }

    // Can be called again within a test: the new manager meets the same fakes, settings and
    // recorded calls as the old one.
    void makeManager(bool automatic = false)
    {
        // Must come before the reset, since drain() asks the old manager for its task count. On
        // the first call there is no manager and only events are processed.
        drain();
        manager.reset();
        TranscriptManagerOptions options;
        options.api = api;
        options.stats = statsService;
        options.offline = offline;
        options.defaults = &defaults;
        options.caches = &caches;
        options.automaticallySyncLocalUsage = automatic;
        options.reachability = &reachability;
        options.clock = &clock;
        options.databaseOptions.audioFiles = audio;
        options.databaseOptions.clock = &clock;
        // A fixed zone keeps day borders independent of the machine.
        options.timeZone = QTimeZone::utc();
        options.databaseDirectory = databaseDirectory;
        // All feeds share these counters and one handler slot, so the counts add up and the latest
        // start() sets the handler.
        options.makeRealtime = [this]() -> std::unique_ptr<TranscriptRealtime> {
            return std::make_unique<FakeRealtime>(&realtimeStarts, &realtimeStops, &realtimeHandler);
        };
        manager = std::make_unique<TranscriptManager>(options);
        manager->setSession(&session);
    }

    /// Signs `account` in and activates it, then lets the activation's own work end.
    void signIn(const QString &account = kAccountA)
    {
        // Set before the activation, so that session reads made during it already see this
        // account.
        session.user = account;
        manager->activateAccount(account);
        drain();
    }

    void setDeviceOnly(const QString &account, bool on)
    {
        defaults.setValue(recognitionPreferenceKey(account), on ? QStringLiteral("gigaam") : QStringLiteral("cloud"));
    }

    /// Runs the event loop until the manager's detached work has ended.
    void drain()
    {
        // Lets queued events run first, so that work they start is included in the count below.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (manager) {
            // A failed ASSERT leaves only drain(), not the test that called it.
            ASSERT_TRUE(spinUntil([&] { return manager->detachedTasks() == 0; })) << "work still running";
        }
        // Delivers events that the last tasks queued as they ended.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    // Writes straight to the manager's database, so an account must be active first. The word
    // count of 2 fits the default text.
    QCoro::Task<> recordLocal(const QString &id, const QString &createdAt, bool deviceOnly = false,
                              const QString &text = QStringLiteral("локальный текст"))
    {
        auto s = snap(id, createdAt, text, QStringLiteral("local"));
        s.deviceOnly = deviceOnly;
        s.wordCount = 2;
        s.audioDurationMs = 1200;
        s.provider = QStringLiteral("GigaAM");
        co_await manager->transcriptDB()->recordLocalDictation(s);
    }

    // Separate objects for the three roles, so a test can tell which one the manager called.
    std::shared_ptr<FakeHistoryService> api = std::make_shared<FakeHistoryService>();
    std::shared_ptr<FakeHistoryService> statsService = std::make_shared<FakeHistoryService>();
    std::shared_ptr<FakeHistoryService> offline = std::make_shared<FakeHistoryService>();
    TypedSettings defaults;
    TypedSettings caches;
    FakeSession session;
    FakeReachability reachability;
    int realtimeStarts = 0;
    int realtimeStops = 0;
    TranscriptRealtime::Handler realtimeHandler;
    std::optional<QString> databaseDirectory;
    // Declared last and therefore destroyed first, while the members it points to still exist.
    std::unique_ptr<TranscriptManager> manager;
};

} // namespace vesko::test
