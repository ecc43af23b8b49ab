// TranscriptManager: accounts and revisions, realtime, privacy and reachability, the history
// runs, paging, backfill and the history cache.

#include "transcriptmanager.h"

#include "clock.h"
#include "typedsettings.h"

#include "transcriptmanager_p.h"

#include "deviceonlypolicy.h"
#include "identifiers.h"
#include "logging.h"
#include "recordcoding.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace vesko {

namespace {

VESKO_LOGGING_CATEGORY(lcTranscriptStore, "Transcripts")

/// The cursor of the store: the last entry's (createdAt, id), or none.
std::pair<std::optional<QString>, std::optional<QString>> storeCursorOf(const std::vector<SharedTranscriptSnapshot> &history)
{
    if (history.empty())
        return {std::nullopt, std::nullopt};
    return {history.back().createdAt, history.back().id};
}

// The weak pointer is a parameter and so is copied into the coroutine's frame. The task therefore
// does not depend on the lambda that created it, which may be gone before the task ends.
QCoro::Task<> handleRemoteChangeOf(QPointer<TranscriptManager> manager)
{
    if (!manager)
        co_return;
    co_await manager->handleRemoteChange();
}

// Same arrangement for the callback given to the sync engine; the revision travels along so that a
// reload for a former account does nothing.
QCoro::Task<> reloadFirstPageOf(QPointer<TranscriptManager> manager, QUuid revision)
{
    if (!manager)
        co_return;
    co_await manager->reloadFirstLocalPage(revision);
}

} // namespace

TranscriptManager::AccountStore::~AccountStore()
{
    // The engine refers to the store; it goes first.
    engine.reset();
}

// Settings and the history client are required; the rest has a fallback. Caches go to the settings
// store when no separate one is given, and the statistics and offline clients default to the
// history client, so one client can serve all three roles.
TranscriptManager::TranscriptManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    , m_defaults(m_options.defaults)
    , m_caches(m_options.caches ? m_options.caches : m_options.defaults)
    , m_api(m_options.api)
    , m_statsClient(m_options.stats ? m_options.stats : m_options.api)
    , m_offline(m_options.offline ? m_options.offline : m_options.api)
{
    Q_ASSERT(m_defaults && m_api);
    m_privacyConnection = connect(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged, this,
                                  [this] { handlePrivacyChange(); });
    if (m_options.automaticallySyncLocalUsage && m_options.reachability) {
        // The path monitor only reports; the reaction runs as main-thread work of its own.
        m_reachabilityConnection = connect(m_options.reachability, &NetworkReachability::availabilityChanged, this,
                                           [this](NetworkReachability::Availability a) {
                                               // Every state other than unavailable counts as a
                                               // usable network.
                                               handleNetworkPathUpdate(a != NetworkReachability::Availability::unavailable);
                                           },
                                           Qt::QueuedConnection);
    }
}

TranscriptManager::~TranscriptManager()
{
    // Signals are cut before the members go. Coroutines still waiting are not stopped here; they
    // find out through their QPointer once they resume.
    disconnect(m_privacyConnection);
    disconnect(m_reachabilityConnection);
    disconnect(m_realtimeConnection);
    cancelOfflineRetry();
    if (m_statsRequest)
        m_statsRequest->cancel.cancel();
}

// --- account ---------------------------------------------------------------------------------

std::optional<QUuid> TranscriptManager::currentAccountRevision() const
{
    // Gives a revision only while the active account, the session's user and a token that is not
    // empty all agree. The active id is stored in lower case, so the session's id is lowered
    // before the comparison: "AB12" in the session matches a stored "ab12".
    if (!m_activeAccountID || !m_session)
        return std::nullopt;
    const auto user = m_session->signedInUserID();
    if (!user || user->toLower() != *m_activeAccountID)
        return std::nullopt;
    const auto token = m_session->memoryToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    return m_accountRevision;
}

bool TranscriptManager::isCurrentAccountRevision(const QUuid &revision, const CancellationToken &cancel) const
{
    // This is the check to repeat after every wait before touching published state. It also turns
    // false when the token disappears, even though the account itself has not changed.
    if (cancel.isCancelled())
        return false;
    const auto current = currentAccountRevision();
    return current && *current == revision;
}

// Switches the manager to another account, or to none. An id that does not parse as a UUID counts
// as none and so acts like a sign-out.
void TranscriptManager::activateAccount(const std::optional<QString> &accountID)
{
    std::optional<QString> canonical;
    if (accountID) {
        if (const auto uuid = parseUuid(*accountID))
            canonical = lowerUuid(*uuid);
    }
    // Activating the same account again keeps its history. Without a store the call goes on
    // instead, which is how a failed opening gets another attempt.
    if (canonical && canonical == m_activeAccountID && m_store)
        return;
    if (!canonical && !m_activeAccountID)
        return;

    // The new revision comes before any state is cleared, because running coroutines compare
    // against it: from here on their results count as belonging to a former account.
    m_accountRevision = QUuid::createUuid();
    m_reportingRevision.reset();
    m_uploadingRevision.reset();
    m_offlineSyncRevision.reset();
    m_offlineSyncRequested = false;
    m_localStatsNeedRefresh = false;
    cancelOfflineRetry();
    m_offlineRetryBackoff.reset();
    m_localHistorySyncRevision = QUuid::createUuid();

    stopRealtimeSync();

    if (m_store) {
        // Work still running on the old store keeps it alive; the engine stops at its next check.
        if (m_store->engine)
            m_store->engine->invalidate();
        m_store.reset();
    }

    m_activeAccountID = canonical;
    m_isLocalHistorySyncEnabled = canonical.has_value();

    // The new id is set and the old store dropped by now, so listeners reached by these signals
    // see the new account with an empty history.
    resetPublishedState();

    m_lastRefreshAt.reset();
    // The busy flags are cleared by hand because a run of the former account will not do it:
    // endRun and its counterparts leave the flags alone once the revision has moved. A leftover
    // m_isRefreshing would keep the new account from ever starting a run.
    m_hasLoadedHistory = false;
    m_isRefreshing = false;
    m_resyncRequested = false;
    m_isLoadingMore = false;
    m_isLoadingStats = false;
    if (m_statsRequest) {
        m_statsRequest->cancel.cancel();
        m_statsRequest.reset();
    }
    m_statsRequestAgain = false;
    m_statsRequestedAt.reset();
    m_isSyncing = false;
    Q_EMIT flagsChanged();

    if (!canonical)
        return;
    try {
        // Built in a local and assigned once both database and engine exist, so an exception in
        // between leaves m_store empty rather than half filled.
        auto store = std::make_shared<AccountStore>();
        store->db = std::shared_ptr<TranscriptDatabase>(openAccountStore(*canonical));
        store->engine = std::make_unique<TranscriptSyncEngine>(*store->db, TranscriptSyncPreferences{m_defaults},
                                                               m_options.logger);
        m_store = std::move(store);
    } catch (...) {
        // The account stays active without a store; the next activation tries again.
        return;
    }
    // Has to follow the assignment of m_store, as the cache is restored into the store when there
    // is one.
    restoreCachedState();
    scheduleOfflineUsageSync();
    QPointer<TranscriptManager> weak(this);
    // Expired trash is purged before the archived list is read, so the list is not filled with
    // entries about to go. The manager may vanish between the two waits, hence the second check.
    spawn([weak]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        co_await weak->purgeExpiredTrash();
        if (!weak)
            co_return;
        co_await weak->reloadArchivedTranscripts();
    });
}

std::unique_ptr<TranscriptDatabase> TranscriptManager::openAccountStore(const QString &owner)
{
    try {
        return TranscriptDatabase::open(owner, m_options.databaseDirectory, m_options.databaseOptions);
    } catch (const TranscriptStoreError &error) {
        // Recovery is for damaged files alone. Any other error passes to activateAccount, which
        // leaves the account active without a store.
        if (!TranscriptDatabase::isDamagedStore(error))
            throw;
        // Kept, never deleted: what was synced comes back from the service into the new store,
        // and the damaged file stays beside it.
        const auto aside = TranscriptDatabase::moveAsideDamagedStore(owner, m_options.databaseDirectory);
        qCWarning(lcTranscriptStore).noquote() << QStringLiteral("Transcript store damaged (%1), moved aside to %2")
                                                      .arg(QString::fromUtf8(error.what()), aside.value_or(QString()));
        auto db = TranscriptDatabase::open(owner, m_options.databaseDirectory, m_options.databaseOptions);
        // Told only when a file was really moved and the new store has opened. The handler runs
        // before activateAccount assigns m_store, so it finds no store on the manager yet.
        if (aside && onStoreMovedAside)
            onStoreMovedAside(*aside);
        return db;
    }
}

void TranscriptManager::activateSessionAccount()
{
    activateAccount(m_session ? m_session->signedInUserID() : std::nullopt);
}

void TranscriptManager::resetPublishedState()
{
    m_archived.clear();
    Q_EMIT archivedTranscriptsChanged();
    m_history.clear();
    m_historyRevision = QUuid::createUuid();
    m_latest.reset();
    Q_EMIT historyChanged();
    m_stats = TranscriptStatistics{};
    Q_EMIT statisticsChanged();
    m_nextCursor.reset();
    // Nothing is known about the new account's history yet, so more is assumed to exist; a false
    // here would make loadMoreTranscripts return at once.
    m_hasMore = true;
    m_hasLoadedServerStats = false;
    Q_EMIT flagsChanged();
    refreshLocalStatistics();
}

void TranscriptManager::restoreCachedState()
{
    if (!m_session)
        return;
    const auto user = m_session->signedInUserID();
    if (!user || !currentAccountRevision())
        return;
    const QUuid revision = m_accountRevision;
    if (const auto analytics = loadAnalyticsCache(*user))
        applyCachedAnalytics(*analytics);

    // The cached history is read only while no sync token is recorded for this user. Once there is
    // one, the store's own rows are used and the cache is left unread.
    const auto token = m_defaults->optionalString(QStringLiteral("Vesko.lastSyncToken.") + user->toLower());
    std::optional<std::vector<SharedTranscriptSnapshot>> items;
    if (!token) {
        if (auto cache = loadTranscriptCache(*user))
            items = std::move(cache->items);
    }
    // Without a store the cached entries are published directly, as there is nothing to seed.
    if (!m_store) {
        if (items) {
            m_history = composeHistory(*items, m_latest);
            m_historyRevision = QUuid::createUuid();
            m_hasMore = true;
            Q_EMIT historyChanged();
            Q_EMIT flagsChanged();
        }
        return;
    }
    QPointer<TranscriptManager> weak(this);
    auto store = m_store;
    spawn([weak, items = std::move(items), store, revision]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        co_await weak->seedStoreFromCache(items, store, revision);
    });
}

// Fills the store from the cache, then shows what the store returns rather than the cached list
// itself. The shared pointer keeps the store open even if the account changes during a wait.
QCoro::Task<> TranscriptManager::seedStoreFromCache(std::optional<std::vector<SharedTranscriptSnapshot>> items,
                                                    std::shared_ptr<AccountStore> store, QUuid revision)
{
    const QPointer<TranscriptManager> self(this);
    std::vector<SharedTranscriptSnapshot> page;
    try {
        if (items)
            co_await store->db->seedIfEmpty(std::move(*items));
        page = co_await store->db->transcripts(0, firstPageSize);
    } catch (...) {
        co_return;
    }
    // The weak pointer is tested first: calling a member to check the revision would already touch
    // a destroyed manager.
    if (!self || !isCurrentAccountRevision(revision))
        co_return;
    // publishPage combines m_latest with the page, so a latest entry the store no longer shows has
    // to be dropped beforehand or it would reappear in the list.
    if (m_latest) {
        bool exists = false;
        try {
            exists = co_await store->db->containsVisibleTranscript(m_latest->id);
        } catch (...) {
            co_return;
        }
        if (!self)
            co_return;
        if (!exists) {
            if (!isCurrentAccountRevision(revision))
                co_return;
            m_latest.reset();
        }
    }
    if (!isCurrentAccountRevision(revision))
        co_return;
    publishPage(page);
    // A full page is taken as a sign that more may follow. If the count happens to match exactly,
    // the next loadMoreTranscripts reads an empty page and turns to the service.
    setFlag(m_hasMore, qint64(page.size()) == firstPageSize);
}

// --- realtime, privacy, reachability ---------------------------------------------------------

void TranscriptManager::startRealtimeSync()
{
    // Besides refusing to start, this ends a feed that was running before device-only mode was
    // switched on.
    if (isDeviceOnly()) {
        stopRealtimeSync();
        return;
    }
    if (!m_session)
        return;
    const auto user = m_session->signedInUserID();
    if (!user)
        return;
    if (!m_realtime) {
        if (!m_options.makeRealtime)
            return;
        m_realtime = m_options.makeRealtime();
        if (!m_realtime)
            return;
    }
    // The method may be called again with the same feed, and a second connection would deliver
    // each change twice.
    disconnect(m_realtimeConnection);
    m_realtimeConnection = connect(m_realtime.get(), &TranscriptRealtime::isConnectedChanged, this,
                                   [this](bool connected) { setFlag(m_isRealtimeConnected, connected); });
    // Read once by hand, because a feed that is already connected has no change left to signal.
    setFlag(m_isRealtimeConnected, m_realtime->isConnected());
    QPointer<TranscriptManager> weak(this);
    m_realtime->start(*user, [weak]() -> QCoro::Task<> { return handleRemoteChangeOf(weak); });
}

void TranscriptManager::stopRealtimeSync()
{
    // Disconnected before the feed is stopped, so a late signal from it cannot overwrite the flag
    // cleared next.
    disconnect(m_realtimeConnection);
    setFlag(m_isRealtimeConnected, false);
    if (m_realtime) {
        m_realtime->stop();
        m_realtime.reset();
    }
}

// Runs a forced sync, then tells the subscriber. The time is taken before the sync, so the handler
// can treat whatever arrived during the run as later than it.
QCoro::Task<> TranscriptManager::handleRemoteChange()
{
    const auto revision = currentAccountRevision();
    if (!revision)
        co_return;
    const QDateTime began = now();
    const QPointer<TranscriptManager> self(this);
    co_await runHistorySync();
    if (self && isCurrentAccountRevision(*revision) && onRemoteChange) {
        // The copy keeps the callable alive across the wait, even if setOnRemoteChange or other
        // code replaces the member meanwhile.
        auto handler = onRemoteChange;
        co_await handler(began);
    }
}

QCoro::Task<> TranscriptManager::runHistorySync() { co_await syncTranscriptHistory(true, false); }

// A forced call that meets a running sync just leaves m_resyncRequested behind and returns; the
// caller whose run is going on picks it up in the loop below. Three such calls during one run
// therefore cost one further run, not three.
QCoro::Task<> TranscriptManager::syncTranscriptHistory(bool force, bool reloadLocalPages)
{
    const QPointer<TranscriptManager> self(this);
    co_await historyRun(force, reloadLocalPages);
    // A forced request that came while a run was going on, whoever started that run, gets
    // one more run now that it is over.
    while (self && m_resyncRequested && !m_isRefreshing) {
        const auto revision = currentAccountRevision();
        if (!revision)
            break;
        // Cleared before the run, so a request arriving during it sets the flag anew and the loop
        // goes round again.
        m_resyncRequested = false;
        co_await historyRun(true, false);
        if (!self || currentAccountRevision() != revision)
            break;
    }
}

void TranscriptManager::handlePrivacyChange()
{
    if (isDeviceOnly())
        stopRealtimeSync();
    else
        startRealtimeSync();
    // Figures and refresh time belong to the former privacy setting; with both cleared, the next
    // run treats them as not loaded.
    m_hasLoadedServerStats = false;
    m_lastRefreshAt.reset();
    QPointer<TranscriptManager> weak(this);
    spawn([weak]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        // A sync begun under the former setting is told to stop before the new run starts.
        if (auto *engine = weak->syncEngine())
            engine->invalidate();
        co_await weak->runHistorySync();
    });
}

void TranscriptManager::handleNetworkPathUpdate(bool satisfied)
{
    QPointer<TranscriptManager> weak(this);
    spawn([weak, satisfied]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        weak->m_networkAvailable = satisfied;
        // A pending retry is dropped in both directions: without a network it has no use, and with
        // one the report is sent right away below.
        weak->cancelOfflineRetry();
        if (!satisfied)
            co_return;
        const auto revision = weak->currentAccountRevision();
        if (!revision)
            co_return;
        // The waiting time grew while the network was away, so retries start again from the
        // shortest step.
        weak->m_offlineRetryBackoff.reset();
        co_await weak->reportOfflineUsage();
        if (!weak || !weak->isCurrentAccountRevision(*revision))
            co_return;
        co_await weak->runHistorySync();
    });
}

// --- helpers ---------------------------------------------------------------------------------

QDateTime TranscriptManager::now() const
{
    return m_clock->wallNow();
}

bool TranscriptManager::isDeviceOnly() const
{
    return isDeviceOnlyRecognitionEnabled(m_activeAccountID, *m_defaults);
}

std::optional<QString> TranscriptManager::token() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->memoryToken();
}

// Both halves are needed, and a base URL of white space counts as missing. The result is a copy,
// so a history run uses the same token from start to end even if the session renews it.
std::optional<TranscriptManager::Credentials> TranscriptManager::credentials() const
{
    if (!m_session)
        return std::nullopt;
    const auto token = m_session->memoryToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    const QString base = m_session->serviceBaseURL().trimmed();
    if (base.isEmpty())
        return std::nullopt;
    return Credentials{base, *token};
}

// Emits only on a real change. Where several fields change together, the code assigns them
// directly and emits flagsChanged once itself.
void TranscriptManager::setFlag(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT flagsChanged();
}

// Replaces the whole list. Callers that refresh a longer list must therefore ask for at least as
// many rows as are shown, or it would shrink.
void TranscriptManager::publishPage(const std::vector<SharedTranscriptSnapshot> &page)
{
    setHistory(composeHistory(page, m_latest));
}

void TranscriptManager::setHistory(std::vector<SharedTranscriptSnapshot> history)
{
    m_history = std::move(history);
    m_historyRevision = QUuid::createUuid();
    Q_EMIT historyChanged();
}

// Leaves the revision and the signal to the caller. The insertion succeeds for an unknown id only,
// which also covers repeats within the new items: with a, b shown and b, c, c arriving, c is
// appended once.
void TranscriptManager::appendNew(const std::vector<SharedTranscriptSnapshot> &items)
{
    std::unordered_set<QString> known;
    known.reserve(m_history.size());
    for (const auto &item : m_history)
        known.insert(item.id);
    for (const auto &item : items) {
        if (known.insert(item.id).second)
            m_history.push_back(item);
    }
}

// The list and its revision stay as they are; the entry is combined with a page at the next
// publishPage.
void TranscriptManager::setLatestTranscript(std::optional<SharedTranscriptSnapshot> latest)
{
    m_latest = std::move(latest);
    Q_EMIT historyChanged();
}

void TranscriptManager::setArchived(std::vector<SharedTranscriptSnapshot> archived)
{
    m_archived = std::move(archived);
    Q_EMIT archivedTranscriptsChanged();
}

// --- history runs ----------------------------------------------------------------------------

void TranscriptManager::endRun(const QUuid &revision)
{
    // Compares the bare revision instead of calling isCurrentAccountRevision: a run whose token
    // was lost must still release its flags, while a run of a former account must not clear those
    // of a newer one.
    if (m_accountRevision != revision)
        return;
    m_isRefreshing = false;
    m_isSyncing = false;
    qCInfo(lcTranscriptStore) << "History run ended after" << m_runTimer.elapsed() << "ms";
    Q_EMIT flagsChanged();
}

// One pass over the history, by one of three routes: local rows alone in device-only mode, the
// sync engine when there is a store, or a page straight from the service when there is none.
// `force` ignores the refresh interval and is remembered if a run is going on; `reloadLocalPages`
// also ignores the interval and republishes the rows even when the sync changed nothing.
QCoro::Task<> TranscriptManager::historyRun(bool force, bool reloadLocalPages)
{
    // The model may go while a read or the sync is on its way: nothing of it is touched then.
    QPointer<TranscriptManager> self(this);
    scheduleOfflineUsageSync();

    if (isDeviceOnly()) {
        const auto revision = currentAccountRevision();
        if (!revision || !m_store)
            co_return;
        auto store = m_store;
        // Reads as many rows as are shown now. With three pages loaded the limit covers all three,
        // so a refresh does not throw the user back to the first.
        const qint64 limit = std::max<qint64>(firstPageSize, qint64(m_history.size()));
        std::optional<std::vector<SharedTranscriptSnapshot>> page;
        try {
            page = co_await store->db->transcripts(0, limit);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (page && isCurrentAccountRevision(*revision)) {
            publishPage(*page);
            // Not an equality, because the limit may have been larger than one page.
            m_hasMore = qint64(page->size()) >= firstPageSize;
            m_hasLoadedHistory = true;
            Q_EMIT flagsChanged();
        }
        // Also reached when the read failed: the statistics do not depend on the page.
        if (isCurrentAccountRevision(*revision))
            co_await refreshDeviceOnlyStatistics();
        co_return;
    }

    if (!m_session || !m_session->signedInUserID())
        co_return;
    const auto creds = credentials();
    if (!creds)
        co_return;
    const auto current = currentAccountRevision();
    if (!current)
        co_return;
    const QUuid revision = *current;

    if (m_isRefreshing) {
        // A run that never ends would hold every later sync back: the log shows how long it ran.
        if (force) {
            m_resyncRequested = true;
            qCInfo(lcTranscriptStore) << "History sync waits for the run going for" << m_runTimer.elapsed() << "ms";
        }
        co_return;
    }
    if (!force && !reloadLocalPages && m_lastRefreshAt && m_lastRefreshAt->secsTo(now()) < refreshInterval)
        co_return;

    // No wait lies between the test of m_isRefreshing and this line, so two calls cannot both
    // pass. From here on, each exit with the manager still alive has to go through endRun, or no
    // later run could start.
    m_isRefreshing = true;
    m_isSyncing = true;
    m_runTimer.start();
    qCInfo(lcTranscriptStore) << "History run began" << (force ? "(forced)" : "");
    // Set at the start, so a run that fails counts towards the refresh interval as well.
    m_lastRefreshAt = now();
    Q_EMIT flagsChanged();

    auto store = m_store;
    bool failed = false;
    // With nothing on screen, the stored rows are shown before the network is asked. A failed read
    // is ignored and the sync goes ahead.
    if (store && m_history.empty()) {
        std::optional<std::vector<SharedTranscriptSnapshot>> page;
        try {
            page = co_await store->db->transcripts(0, firstPageSize);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (page) {
            if (!isCurrentAccountRevision(revision)) {
                endRun(revision);
                co_return;
            }
            publishPage(*page);
            setFlag(m_hasMore, qint64(page->size()) == firstPageSize);
        }
    }

    if (store) {
        std::optional<TranscriptSyncEngine::RunSummary> summary;
        QPointer<TranscriptManager> weak(this);
        // Lets the engine have the visible list reloaded while the rest of the sync is still on
        // its way.
        TranscriptSyncEngine::FirstPageCallback callback = [weak, revision]() { return reloadFirstPageOf(weak, revision); };
        try {
            summary = co_await store->engine->sync(*m_api, creds->baseURL, creds->token, callback);
            if (!self)
                co_return;
            // A forced run meets an engine run started elsewhere, whose pages may predate what
            // this run was asked for: it runs the engine again once that run is over.
            while (force && summary->skipped && isCurrentAccountRevision(revision)) {
                co_await store->engine->untilIdle();
                if (!self)
                    co_return;
                if (!isCurrentAccountRevision(revision))
                    break;
                summary = co_await store->engine->sync(*m_api, creds->baseURL, creds->token, callback);
                if (!self)
                    co_return;
            }
        } catch (...) {
            // The error goes no further; a failed run keeps what is shown and still reaches the
            // statistics step.
            failed = true;
        }
        if (!self)
            co_return;
        if (!failed) {
            if (!isCurrentAccountRevision(revision)) {
                endRun(revision);
                co_return;
            }
            // When the sync brought neither new nor removed rows and no reload was asked for, the
            // list is already right and the reads below are spared.
            const qint64 changes = summary->upserted + summary->removed;
            if (changes > 0 || reloadLocalPages) {
                try {
                    if (m_latest) {
                        const QString latestID = m_latest->id;
                        // A latest entry that the sync removed must not be combined with the new
                        // page again.
                        const bool exists = co_await store->db->containsVisibleTranscript(latestID);
                        if (!self)
                            co_return;
                        if (!exists) {
                            if (!isCurrentAccountRevision(revision)) {
                                endRun(revision);
                                co_return;
                            }
                            m_latest.reset();
                        }
                    }
                    if (!isCurrentAccountRevision(revision)) {
                        endRun(revision);
                        co_return;
                    }
                    const qint64 limit = std::max<qint64>(firstPageSize, qint64(m_history.size()));
                    const auto page = co_await store->db->transcriptsPage(std::nullopt, std::nullopt, limit);
                    if (!self)
                        co_return;
                    if (isCurrentAccountRevision(revision))
                        publishPage(page);
                    const qint64 total = co_await store->db->visibleTranscriptCount();
                    if (!self)
                        co_return;
                    if (!isCurrentAccountRevision(revision)) {
                        endRun(revision);
                        co_return;
                    }
                    // The total is compared here instead of the page length: 50 entries shown out
                    // of 120 means more to load, 50 out of 50 means none.
                    m_hasMore = qint64(m_history.size()) < total;
                    // The service cursor belonged to the former list. Without it,
                    // loadMoreTranscripts builds one from the last entry shown.
                    m_nextCursor.reset();
                    Q_EMIT flagsChanged();
                    saveTranscriptCache(m_history);
                    co_await reloadArchivedTranscripts();
                    if (!self)
                        co_return;
                } catch (...) {
                    failed = true;
                }
                if (!self)
                    co_return;
                if (!failed) {
                    if (!isCurrentAccountRevision(revision)) {
                        endRun(revision);
                        co_return;
                    }
                    // A skipped engine run fetched nothing, so it does not prove that this
                    // account's history has been loaded.
                    if (!summary->skipped)
                        setFlag(m_hasLoadedHistory, true);
                }
            } else if (!summary->skipped) {
                setFlag(m_hasLoadedHistory, true);
            }
        }
    } else {
        std::optional<TranscriptSnapshotPage> page;
        try {
            // Without a store this page is the list itself, and its cursor decides whether there
            // is more.
            page = co_await m_api->fetchTranscriptSnapshot(creds->baseURL, creds->token, snapshotPageSize, std::nullopt);
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        if (!failed) {
            if (!isCurrentAccountRevision(revision)) {
                endRun(revision);
                co_return;
            }
            m_nextCursor = page->nextCursor;
            m_hasMore = page->nextCursor.has_value();
            if (m_latest) {
                const QString latestID = m_latest->id;
                // Here the service's page stands in for the store check: a latest entry it does
                // not contain is dropped.
                const bool inPage = std::any_of(page->items.begin(), page->items.end(),
                                                [&](const SharedTranscriptSnapshot &s) { return s.id == latestID; });
                if (!inPage)
                    m_latest.reset();
            }
            publishPage(page->items);
            Q_EMIT flagsChanged();
            // Older pages are fetched for forced runs alone, and as separate work, so this run can
            // end without waiting for them.
            if (force && page->nextCursor) {
                QPointer<TranscriptManager> weak(this);
                const QString cursor = *page->nextCursor;
                spawn([weak, cursor, revision]() -> QCoro::Task<> {
                    if (!weak)
                        co_return;
                    co_await weak->backfillHistory(cursor, revision);
                });
            }
            if (!isCurrentAccountRevision(revision)) {
                endRun(revision);
                co_return;
            }
            setFlag(m_hasLoadedHistory, true);
        }
    }

    if (failed) {
        if (!isCurrentAccountRevision(revision)) {
            endRun(revision);
            co_return;
        }
        // With nothing else to show after a failure, publishing an empty page puts at least the
        // latest entry into the list.
        if (m_history.empty() && m_latest)
            publishPage({});
    }

    // Runs after a failed sync too. The run still counts as going on during this wait, so forced
    // requests arriving now are kept for the follow-up run.
    co_await statisticsStep(revision, *creds);
    if (!self)
        co_return;
    endRun(revision);
}

QCoro::Task<> TranscriptManager::statisticsStep(QUuid revision, Credentials creds)
{
    const QPointer<TranscriptManager> self(this);
    // The loading state is shown only until the first server figures have arrived; later refreshes
    // happen quietly.
    if (!m_hasLoadedServerStats)
        setFlag(m_isLoadingStats, true);
    const bool handled = co_await requestStats(std::nullopt);
    if (!self)
        co_return;
    // A true result means requestStats has dealt with the figures. Word analytics from the history
    // client are the fallback for the other case.
    if (handled || !isCurrentAccountRevision(revision)) {
        // As in endRun, the bare revision decides, so the loading state is lifted even when the
        // token has gone.
        if (m_accountRevision == revision)
            setFlag(m_isLoadingStats, false);
        co_return;
    }
    // Set once more, since other code may have cleared it during the wait above.
    if (!m_hasLoadedServerStats)
        setFlag(m_isLoadingStats, true);
    std::optional<WordAnalyticsResponse> reply;
    try {
        reply = co_await m_api->fetchWordAnalytics(creds.baseURL, creds.token);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (isCurrentAccountRevision(revision)) {
        // Without a reply, the figures are worked out from local data instead.
        if (reply)
            applyWordAnalytics(*reply);
        else
            refreshLocalStatistics();
    }
    if (m_accountRevision == revision)
        setFlag(m_isLoadingStats, false);
}

// --- paging ----------------------------------------------------------------------------------

QCoro::Task<> TranscriptManager::reloadFirstLocalPage(QUuid revision)
{
    // Called from inside a running sync, so it leaves the run's flags alone and just republishes
    // the rows, keeping the length already shown.
    if (!isCurrentAccountRevision(revision) || !m_store)
        co_return;
    auto store = m_store;
    const qint64 limit = std::max<qint64>(firstPageSize, qint64(m_history.size()));
    const QPointer<TranscriptManager> self(this);
    std::vector<SharedTranscriptSnapshot> page;
    try {
        page = co_await store->db->transcripts(0, limit);
    } catch (...) {
        co_return;
    }
    if (!self || !isCurrentAccountRevision(revision))
        co_return;
    publishPage(page);
    setFlag(m_hasMore, qint64(page.size()) >= firstPageSize);
}

// Extends the list from the store first and asks the service when the store has nothing further or
// cannot be read.
QCoro::Task<> TranscriptManager::loadMoreTranscripts()
{
    const auto current = currentAccountRevision();
    if (!current)
        co_return;
    const QUuid revision = *current;
    if (m_isLoadingMore || !m_hasMore)
        co_return;
    setFlag(m_isLoadingMore, true);
    const QPointer<TranscriptManager> self(this);

    // To be called on every way out while the manager lives. After an account change it does
    // nothing, because activateAccount has already reset the flag for the new account.
    auto finish = [this, revision] {
        if (m_accountRevision == revision)
            setFlag(m_isLoadingMore, false);
    };

    if (auto store = m_store) {
        std::optional<std::vector<SharedTranscriptSnapshot>> page;
        try {
            const auto last = storeCursorOf(m_history);
            const auto createdAt = last.first;
            const auto id = last.second;
            page = co_await store->db->transcriptsPage(createdAt, id, firstPageSize);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (page) {
            if (!isCurrentAccountRevision(revision)) {
                finish();
                co_return;
            }
            // An empty page falls through to the service, just as a failed read does.
            if (!page->empty()) {
                const std::size_t before = m_history.size();
                appendNew(*page);
                // If all rows were known already, the revision stays the same and listeners are
                // not woken.
                if (m_history.size() != before) {
                    m_historyRevision = QUuid::createUuid();
                    Q_EMIT historyChanged();
                }
                setFlag(m_hasMore, qint64(page->size()) == firstPageSize);
                finish();
                co_return;
            }
        }
    }

    // The service's own cursor is preferred; otherwise one is made from the last entry shown. With
    // an empty list and no cursor there is no point to continue from, so paging ends.
    std::optional<QString> cursor = m_nextCursor;
    if (!cursor && !m_history.empty())
        cursor = TranscriptSearchPage::makeCursor(m_history.back());
    if (!cursor) {
        setFlag(m_hasMore, false);
        finish();
        co_return;
    }
    const auto creds = credentials();
    if (!creds) {
        finish();
        co_return;
    }
    std::optional<TranscriptSnapshotPage> page;
    try {
        page = co_await m_api->fetchTranscriptSnapshot(creds->baseURL, creds->token, morePageSize, cursor);
    } catch (...) {
        std::printf("[Vesko] loadMoreTranscripts failed: %s\n", describeCurrentError(std::current_exception()).toUtf8().constData());
        std::fflush(stdout);
        if (self)
            finish();
        co_return;
    }
    if (!self)
        co_return;
    if (!isCurrentAccountRevision(revision)) {
        finish();
        co_return;
    }
    m_nextCursor = page->nextCursor;
    setFlag(m_hasMore, page->nextCursor.has_value());
    if (auto store = m_store) {
        try {
            co_await store->db->mergeRemoteItems(page->items);
            if (self && isCurrentAccountRevision(revision)) {
                const auto last = storeCursorOf(m_history);
                const auto createdAt = last.first;
                const auto id = last.second;
                // The merged rows are read back from the store, starting after the last entry
                // shown, so the store decides what is visible and in which order. appendNew then
                // drops whatever the list gained during the waits.
                const auto stored = co_await store->db->transcriptsPage(createdAt, id, morePageSize);
                if (self && isCurrentAccountRevision(revision)) {
                    appendNew(stored);
                    m_historyRevision = QUuid::createUuid();
                    Q_EMIT historyChanged();
                }
            }
        } catch (...) {
            std::printf("[Vesko] loadMoreTranscripts failed: %s\n",
                        describeCurrentError(std::current_exception()).toUtf8().constData());
            std::fflush(stdout);
        }
        if (!self)
            co_return;
    } else {
        // With no store to merge into, the service's items join the list as they came.
        appendNew(page->items);
        m_historyRevision = QUuid::createUuid();
        Q_EMIT historyChanged();
    }
    finish();
}

// Walks through older service pages in the background after a forced run without a store, adding
// unknown entries to the list.
QCoro::Task<> TranscriptManager::backfillHistory(QString cursor, QUuid revision)
{
    if (!isCurrentAccountRevision(revision))
        co_return;
    const auto creds = credentials();
    if (!creds)
        co_return;
    const QPointer<TranscriptManager> self(this);
    int pages = 0;
    while (true) {
        // Gives way to loadMoreTranscripts, since both move m_nextCursor and append to the same
        // list.
        if (m_isLoadingMore || !isCurrentAccountRevision(revision))
            co_return;
        std::optional<TranscriptSnapshotPage> page;
        try {
            page = co_await m_api->fetchTranscriptSnapshot(creds->baseURL, creds->token, backfillPageSize, cursor);
        } catch (...) {
            co_return;
        }
        if (!self || !isCurrentAccountRevision(revision))
            co_return;
        // Built anew for each page, because the list may have been replaced or extended while the
        // page was on its way.
        std::unordered_set<QString> known;
        for (const auto &item : m_history)
            known.insert(item.id);
        std::vector<SharedTranscriptSnapshot> fresh;
        for (const auto &item : page->items) {
            if (known.insert(item.id).second)
                fresh.push_back(item);
        }
        if (!fresh.empty()) {
            m_history.insert(m_history.end(), fresh.begin(), fresh.end());
            m_historyRevision = QUuid::createUuid();
            Q_EMIT historyChanged();
            // A store may have appeared since the run began; then the new entries are kept there
            // too, and a failed merge ends the walk before the cursor moves.
            if (auto store = m_store) {
                try {
                    co_await store->db->mergeRemoteItems(std::move(fresh));
                } catch (...) {
                    co_return;
                }
            }
        }
        if (!self || !isCurrentAccountRevision(revision))
            co_return;
        // Recorded for each page, so loadMoreTranscripts can go on where this walk stops.
        m_nextCursor = page->nextCursor;
        setFlag(m_hasMore, page->nextCursor.has_value());
        if (page->items.empty())
            co_return;
        // Counted after the page has been used, so at most backfillMaxPages pages are fetched. An
        // empty page or a missing cursor ends the walk sooner.
        if (++pages >= backfillMaxPages)
            co_return;
        if (!page->nextCursor)
            co_return;
        cursor = *page->nextCursor;
    }
}

// --- history cache ---------------------------------------------------------------------------

void TranscriptManager::saveTranscriptCache(const std::vector<SharedTranscriptSnapshot> &history)
{
    if (!m_activeAccountID || !currentAccountRevision())
        return;
    CachedTranscriptHistory cache{*m_activeAccountID, {}};
    for (const auto &item : history) {
        // Device-only entries stay out of the cache; an entry without the mark counts as an
        // ordinary one. They are passed over before the limit is tested and so take no place: two
        // of them at the top still leave room for the full maximum of others.
        if (item.deviceOnly.value_or(false))
            continue;
        if (cache.items.size() == TranscriptCaches::maximumHistoryItems)
            break;
        cache.items.push_back(item);
    }
    // The cache is a convenience, so a failed encoding or write leaves the history itself
    // untouched.
    try {
        m_caches->setValue(QLatin1String(TranscriptCaches::historyKeyPrefix) + *m_activeAccountID,
                           QByteArray::fromStdString(coding::encodeText(cache, coding::KeyStyle::plain)));
    } catch (const std::exception &) {
    }
}

std::optional<CachedTranscriptHistory> TranscriptManager::loadTranscriptCache(const QString &accountID) const
{
    return TranscriptCaches::readHistory(*m_caches, accountID);
}

// --- search ----------------------------------------------------------------------------------

QCoro::Task<TranscriptSearchPage> TranscriptManager::searchHistory(QString query, std::optional<SharedTranscriptSnapshot> cursor)
{
    // Throws CancelledError instead of returning an empty page, so a missing account is not
    // mistaken for a search without hits.
    const auto current = currentAccountRevision();
    if (!current)
        throw CancelledError();
    const QUuid revision = *current;
    QPointer<TranscriptManager> weak(this);
    // Handed to the search so it can ask after its own waits whether the account is still the
    // same; a destroyed manager answers false.
    std::function<bool()> isCurrent = [weak, revision] { return weak && weak->isCurrentAccountRevision(revision); };
    // The local shared pointer keeps the database alive for the whole search, although the search
    // itself receives a plain reference.
    if (auto store = m_store)
        co_return co_await searchLocalHistory(*store->db, query, cursor, isCurrent);
    if (!m_session)
        throw CancelledError();
    const auto token = m_session->memoryToken();
    if (!token)
        throw CancelledError();
    const QString baseURL = m_session->serviceBaseURL().trimmed();
    const QString accessToken = *token;
    // Copied for the same reason: the client is passed by reference and has to outlive the wait
    // even if the manager does not.
    auto api = m_api;
    co_return co_await searchServiceHistory(*api, baseURL, accessToken, query, cursor, isCurrent);
}

} // namespace vesko

#include "moc_transcriptmanager.cpp"
