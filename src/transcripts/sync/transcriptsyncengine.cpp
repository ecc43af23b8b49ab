/*
 * Runs a sync as a chain of coroutines on top of the store and the service client. sync() lets one
 * run in at a time, pushes local changes, then chooses a pull by whether the stored token can be
 * parsed. A failed push is logged and does not hold up the pull, whereas a failed pull ends the
 * run with its error. The generation may change during any suspension, so the steps compare it
 * again after waiting and before they go on to write. The token is stored last, which lets an
 * interrupted pull be repeated from where it began.
 */
#include "transcriptsyncengine.h"

#include "identifiers.h"
#include "jsoncoding.h"
#include "typedsettings.h"

#include <QSet>

namespace vesko {

namespace {

const QString kRepeatedSnapshotPage = QStringLiteral("Сервер повторил страницу истории. Повтори синхронизацию.");
const QString kTooManySnapshotPages = QStringLiteral("Слишком много страниц истории. Повтори синхронизацию.");
const QString kUnacknowledgedChanges = QStringLiteral("Сервер не подтвердил страницу изменений.");
const QString kRepeatedChangePage = QStringLiteral("Сервер повторил страницу изменений.");
const QString kTooManyChangePages = QStringLiteral("Слишком много страниц изменений. Повтори синхронизацию.");

// The unqualified name of an error's type, for the deferred-push log lines.
QString errorTypeName(std::exception_ptr error)
{
    // Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be
    // null. Only the type's name reaches the log, not the error's message.
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &) {
        return QStringLiteral("VeskoAPIError");
    } catch (const TranscriptStoreError &) {
        return QStringLiteral("TranscriptStoreError");
    } catch (const json::DecodeError &) {
        return QStringLiteral("DecodingError");
    } catch (...) {
        return QStringLiteral("Error");
    }
}

// stop ends the push quietly and leaves the remaining items pending; rethrow passes the error to
// sync(); next gives up on this item alone; conflict means the service no longer has it.
enum class Outcome { stop, rethrow, next, conflict };

// How a push treats a failed call. `otherErrors` is the answer for errors that are not the
// service client's.
Outcome classify(std::exception_ptr error, Outcome otherErrors, bool conflictMeansGone)
{
    // Separates errors that concern the whole push from those of a single item. A 503 or a lost
    // network stops it, a 401 is rethrown, a 404 moves on to the next item. A 409 is a conflict
    // just for callers that ask for it, and otherwise counts as next.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return Outcome::rethrow;
    } catch (const VeskoAPIError &e) {
        switch (e.kind()) {
        case VeskoAPIError::Kind::network:
        case VeskoAPIError::Kind::offline:
            return Outcome::stop;
        case VeskoAPIError::Kind::api:
            if (e.statusCode() == 401)
                return Outcome::rethrow;
            if (e.statusCode() >= 500)
                return Outcome::stop;
            if (e.statusCode() == 409 && conflictMeansGone)
                return Outcome::conflict;
            return Outcome::next;
        default:
            return Outcome::next;
        }
    } catch (...) {
        return otherErrors;
    }
}

// Server items as the store takes them: canonical id, nothing that only the device knows.
std::vector<SharedTranscriptSnapshot> normalised(std::vector<SharedTranscriptSnapshot> items)
{
    for (auto &item : items) {
        // pullSnapshot() collects these ids to compare them with the store's own, so both sides
        // need the same spelling.
        item.id = canonicalTranscriptId(item.id);
        item.recordingTimezone.reset();
        item.deviceOnly.reset();
        item.stylizations.reset();
    }
    return items;
}

// Clears the in-progress flag on every way out, unless a newer generation owns it.
struct SyncingGuard {
    // The flag and the generation are references into the engine, which therefore has to outlive
    // the run. Seeing the live generation is what lets the destructor notice an invalidate() that
    // came after the start.
    bool &flag;
    const QUuid &generation;
    QUuid start;
    std::shared_ptr<AsyncEvent> ended;
    ~SyncingGuard()
    {
        // The flag is cleared before the event is set, so that a waiter woken by it finds the
        // engine idle and can start its own run. The event is this run's own copy, so it is set
        // even if a newer run has replaced the member.
        if (generation == start)
            flag = false;
        ended->set();
    }
};

} // namespace

// The owner's id is part of the settings key, so each account keeps its own sync position. Without
// a logger the shared one is used.
TranscriptSyncEngine::TranscriptSyncEngine(TranscriptDatabase &db, TranscriptSyncPreferences preferences,
                                           DiagnosticLogger *logger)
    : m_db(db)
    , m_preferences(preferences)
    , m_logger(logger ? logger : &DiagnosticLogger::shared())
    , m_syncTokenKey(QStringLiteral("Vesko.lastSyncToken.") + db.ownerUserID())
    , m_generation(QUuid::createUuid())
{
}

// Reads the number by hand to control exactly what passes: "s8:42" gives 42, "s8:+7" gives 7 and
// "s8:-0" gives 0, while "s8:", "s8:-5" and "42" give nothing.
std::optional<qint64> TranscriptSyncEngine::tokenValue(const std::optional<QString> &token)
{
    if (!token || !token->startsWith(QLatin1String("s8:")))
        return std::nullopt;
    const QStringView rest = QStringView(*token).mid(3);
    qsizetype i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == u'+' || rest[i] == u'-')) {
        negative = rest[i] == u'-';
        ++i;
    }
    if (i == rest.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // The builtins return true on overflow instead of wrapping. For 9223372036854775808 the
        // multiplication still fits, and adding the final 8 is what fails.
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_add_overflow(value, qint64(c - u'0'), &value)) {
            // "-9223372036854775808" fits but is negative anyway; every overflow is unusable.
            return std::nullopt;
        }
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

void TranscriptSyncEngine::checkGeneration(const QUuid &start) const
{
    // Throwing CancelledError, and not some other error, matters: the catch blocks in sync() log
    // and swallow other push failures but let this one through.
    if (m_generation != start)
        throw CancelledError();
}

std::optional<QString> TranscriptSyncEngine::storedToken() const
{
    // Without settings there is never a token, so each run takes a full snapshot.
    if (!m_preferences.defaults)
        return std::nullopt;
    return m_preferences.defaults->optionalString(m_syncTokenKey);
}

void TranscriptSyncEngine::invalidate()
{
    // Clearing the flag lets a new run start at once, even while the old one is still suspended.
    // The old run's guard then sees a different generation and leaves the flag alone.
    m_generation = QUuid::createUuid();
    m_isSyncing = false;
}

QCoro::Task<> TranscriptSyncEngine::untilIdle()
{
    // An invalidated run no longer counts: the flag belongs to the new generation.
    if (!m_isSyncing || !m_runEnded)
        co_return;
    // The local copy keeps this run's event alive during the wait, even if another run puts a new
    // one in the member.
    const auto ended = m_runEnded;
    co_await ended->wait();
}

QCoro::Task<TranscriptSyncEngine::RunSummary> TranscriptSyncEngine::syncAfterRunning(TranscriptSyncService &client,
                                                                                     QString baseURL, QString accessToken)
{
    RunSummary summary = co_await sync(client, baseURL, accessToken);
    // A skipped call returned before changing any state, so the second call is a complete run with
    // its own pushes and pages.
    if (summary.skipped) {
        co_await untilIdle();
        summary = co_await sync(client, baseURL, accessToken);
    }
    co_return summary;
}

void TranscriptSyncEngine::log(const QString &prefix, std::exception_ptr error)
{
    m_logger->log(DiagnosticLogger::Level::Warn, QStringLiteral("TranscriptSync"), prefix + errorTypeName(error));
}

QCoro::Task<TranscriptSyncEngine::RunSummary> TranscriptSyncEngine::sync(TranscriptSyncService &client, QString baseURL,
                                                                         QString accessToken,
                                                                         FirstPageCallback onFirstSnapshotPage,
                                                                         CancellationToken cancel)
{
    if (m_isSyncing)
        co_return RunSummary{0, 0, true};
    const QUuid start = m_generation;
    m_isSyncing = true;
    m_runEnded = std::make_shared<AsyncEvent>();
    SyncingGuard guard{m_isSyncing, m_generation, start, m_runEnded};

    std::exception_ptr failure;
    try {
        // Deletions go out before anything is pulled. If they fail, they remain pending in the
        // store for a later run, and this one goes on.
        co_await pushDeletions(client, baseURL, accessToken, cancel);
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("pending deletions deferred: "), std::exchange(failure, nullptr));
    checkGeneration(start);

    try {
        co_await pushTrashChanges(client, baseURL, accessToken, cancel);
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("trash changes deferred: "), std::exchange(failure, nullptr));
    checkGeneration(start);

    // Done once per engine. A token beside a store with no visible transcripts would fetch just
    // the changes made since, and never the older history. Dropping the token makes this run take
    // a snapshot instead.
    if (!m_storeChecked) {
        m_storeChecked = true;
        if (storedToken()) {
            const qint64 visible = co_await m_db.visibleTranscriptCount();
            if (visible == 0 && m_preferences.defaults)
                m_preferences.defaults->remove(m_syncTokenKey);
        }
        checkGeneration(start);
    }

    if (const auto token = storedToken(); tokenValue(token))
        co_return co_await pullChanges(client, baseURL, accessToken, *token, start, cancel);

    const RunSummary snapshot = co_await pullSnapshot(client, baseURL, accessToken, start, onFirstSnapshotPage, cancel);
    // A usable token here can only be the checkpoint that the snapshot has just stored. Pulling
    // from it picks up what changed while the snapshot's pages were loading. An incomplete
    // snapshot stores none, and its counts are returned alone.
    if (const auto token = storedToken(); tokenValue(token)) {
        const RunSummary changes = co_await pullChanges(client, baseURL, accessToken, *token, start, cancel);
        co_return RunSummary{snapshot.upserted + changes.upserted, snapshot.removed + changes.removed, false};
    }
    co_return snapshot;
}

QCoro::Task<> TranscriptSyncEngine::pushDeletions(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                                  CancellationToken cancel)
{
    const QUuid start = m_generation;
    co_await m_db.purgePendingAudio();
    std::vector<QString> ids;
    // Only ids that are canonical UUIDs can name a transcript of the service; any other one
    // stays in the store and never holds up the batch.
    const std::vector<QString> pending = co_await m_db.pendingDeletionIDs();
    for (const QString &id : pending) {
        if (canonicalUuid(id) == id)
            ids.push_back(id);
        // The limit counts accepted ids, not inspected ones. With 250 valid ids pending, 100 are
        // sent now and the other 150 wait for later runs.
        if (int(ids.size()) == pushBatch)
            break;
    }
    for (const QString &id : ids) {
        cancel.throwIfCancelled();
        checkGeneration(start);
        std::exception_ptr failure;
        try {
            co_await client.deleteSyncedTranscript(baseURL, accessToken, id);
        } catch (...) {
            // The error is kept and dealt with after the handler, because C++ does not allow
            // co_await inside a catch block.
            failure = std::current_exception();
        }
        if (!failure) {
            // The store is marked only after the service has confirmed. A run cancelled between
            // the two leaves the deletion pending, and a later run sends it again.
            cancel.throwIfCancelled();
            checkGeneration(start);
            co_await m_db.markDeletionSynced(id);
            continue;
        }
        checkGeneration(start);
        // Errors other than the client's skip just this id. Since 409 is not asked for as a
        // conflict, it too means next, and the id stays pending.
        switch (classify(failure, Outcome::next, false)) {
        case Outcome::stop:
            // A normal return, so sync() logs nothing and goes on to the trash changes.
            co_return;
        case Outcome::rethrow:
            std::rethrow_exception(failure);
        case Outcome::next:
        case Outcome::conflict:
            break;
        }
    }
}

QCoro::Task<> TranscriptSyncEngine::pushTrashChanges(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                                     CancellationToken cancel)
{
    const QUuid start = m_generation;
    std::vector<PendingTrashChange> changes;
    const std::vector<PendingTrashChange> pending = co_await m_db.pendingTrashChanges();
    for (const auto &change : pending) {
        if (canonicalUuid(change.id) == change.id)
            changes.push_back(change);
        if (int(changes.size()) == pushBatch)
            break;
    }
    for (const auto &change : changes) {
        cancel.throwIfCancelled();
        checkGeneration(start);
        std::exception_ptr failure;
        try {
            // The store write shares the try with the call, so a store failure is classified too
            // and, being no client error, is rethrown. The time saved is the one the service
            // answered with, not the device's.
            const std::optional<QString> archivedAt =
                co_await client.setTranscriptArchived(baseURL, accessToken, change.id, change.archived);
            checkGeneration(start);
            co_await m_db.completeTrashChange(change.id, change.archived, archivedAt);
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        checkGeneration(start);
        // Here a 409 does count as a conflict. The switch stands outside the handler so that its
        // branch can await the store.
        switch (classify(failure, Outcome::rethrow, true)) {
        case Outcome::stop:
            co_return;
        case Outcome::rethrow:
            std::rethrow_exception(failure);
        case Outcome::conflict:
            // The service no longer has the transcript: the local record becomes final.
            co_await m_db.markPermanentlyDeleted(change.id);
            break;
        case Outcome::next:
            break;
        }
    }
}

QCoro::Task<TranscriptSyncEngine::RunSummary> TranscriptSyncEngine::pullSnapshot(TranscriptSyncService &client,
                                                                                 QString baseURL, QString accessToken,
                                                                                 QUuid startGeneration,
                                                                                 FirstPageCallback onFirstSnapshotPage,
                                                                                 CancellationToken cancel)
{
    // Taken before the first page: a transcript that becomes synced while pages load is not in
    // this set when the removal compares it with the ids seen.
    const QSet<QString> localIDs = co_await m_db.syncedTranscriptIDs();
    // At quit this resumes after the service's context is gone: nothing more is asked of it.
    cancel.throwIfCancelled();
    checkGeneration(startGeneration);
    QSet<QString> seenIDs;
    QSet<QString> seenCursors;
    bool complete = true;
    std::optional<QString> checkpoint;
    std::optional<QString> cursor;
    int pages = 0;
    for (;;) {
        const bool firstPage = !cursor;
        TranscriptSnapshotPage page = co_await client.fetchTranscriptSnapshot(baseURL, accessToken, pageSize, cursor);
        cancel.throwIfCancelled();
        checkGeneration(startGeneration);
        std::vector<SharedTranscriptSnapshot> items = normalised(std::move(page.items));
        co_await m_db.mergeRemoteItems(items);
        for (const auto &item : items)
            seenIDs.insert(item.id);
        // Kept from the first page, not the last, so that the change pull that follows also covers
        // the time spent on the later pages.
        if (firstPage)
            checkpoint = page.syncCheckpoint;
        // One page that falls short makes the whole snapshot incomplete for good. Its items stay
        // merged, but nothing is removed and no token is stored. The token test also guarantees
        // that the first page's checkpoint has a value when it is dereferenced below.
        complete = complete && page.authoritative && page.protocolVersion == protocolVersion
            && tokenValue(page.syncCheckpoint).has_value();
        if (page.nextCursor) {
            // Catches longer loops as well as an immediate repeat: after cursors A and B, a second
            // A ends the pull instead of circling until the page limit.
            if (seenCursors.contains(*page.nextCursor))
                throw VeskoAPIError::network(kRepeatedSnapshotPage);
            seenCursors.insert(*page.nextCursor);
        }
        if (firstPage) {
            // Called once the first page is in the store. The callback may suspend, hence the
            // generation check after it.
            if (onFirstSnapshotPage)
                co_await onFirstSnapshotPage();
            checkGeneration(startGeneration);
        }
        if (!page.nextCursor)
            break;
        // Counts pages that name a successor: a history of exactly 5000 pages passes, and a 5000th
        // page that points to another one fails.
        if (++pages >= maxSnapshotPages)
            throw VeskoAPIError::network(kTooManySnapshotPages);
        cursor = page.nextCursor;
    }
    cancel.throwIfCancelled();
    checkGeneration(startGeneration);
    qint64 removed = 0;
    if (complete) {
        // Removal comes before the token. If the run is cancelled in between, no token is stored
        // and the next run takes a fresh snapshot.
        removed = co_await m_db.reconcileAuthoritativeSnapshot(localIDs, seenIDs);
        cancel.throwIfCancelled();
        checkGeneration(startGeneration);
        if (m_preferences.defaults)
            m_preferences.defaults->setValue(m_syncTokenKey, *checkpoint);
    }
    // Counts distinct ids, so an item that appears on two pages is counted once.
    co_return RunSummary{qint64(seenIDs.size()), removed, false};
}

QCoro::Task<TranscriptSyncEngine::RunSummary> TranscriptSyncEngine::pullChanges(TranscriptSyncService &client,
                                                                                QString baseURL, QString accessToken,
                                                                                QString syncToken, QUuid startGeneration,
                                                                                CancellationToken cancel)
{
    QSet<QString> seenTokens{syncToken};
    // The position advances in this local variable while the stored token keeps its old value.
    // After a failure on a later page, the next run starts from the old token and merges the
    // earlier pages again.
    QString cursor = syncToken;
    int pages = 0;
    RunSummary summary;
    for (;;) {
        TranscriptChangePage page = co_await client.fetchTranscriptChanges(baseURL, accessToken, pageSize, cursor);
        cancel.throwIfCancelled();
        checkGeneration(startGeneration);
        const auto pageValue = tokenValue(page.syncToken);
        const auto cursorValue = tokenValue(cursor);
        // Tested before the merge, so a refused page writes nothing. From "s8:40", an empty page
        // may answer "s8:40", a page with items needs at least "s8:41", and "s8:39" is refused.
        // The order of the tests also keeps the absent values from being dereferenced.
        const bool accepted = page.authoritative == true && page.protocolVersion == protocolVersion && pageValue
            && cursorValue && *pageValue >= *cursorValue && (page.items.empty() || *pageValue > *cursorValue);
        if (!accepted)
            throw VeskoAPIError::network(kUnacknowledgedChanges);
        // A page that does not say whether more follow is taken as the last one.
        const bool hasMore = page.hasMore.value_or(false);
        if (hasMore) {
            // Stricter than the test above: an empty page may keep the token when it is the last,
            // but not when it announces more, as the same request would be sent again.
            if (seenTokens.contains(*page.syncToken) || *page.syncToken == cursor)
                throw VeskoAPIError::network(kRepeatedChangePage);
            seenTokens.insert(*page.syncToken);
        }
        std::vector<SharedTranscriptSnapshot> items = normalised(std::move(page.items));
        co_await m_db.mergeRemoteItems(items);
        // Counts changes, not transcripts: one that appears on two pages is counted twice.
        for (const auto &item : items) {
            if (item.status == u"deleted")
                ++summary.removed;
            else
                ++summary.upserted;
        }
        if (hasMore) {
            if (++pages >= maxChangePages)
                throw VeskoAPIError::network(kTooManyChangePages);
            cursor = *page.syncToken;
            continue;
        }
        cancel.throwIfCancelled();
        checkGeneration(startGeneration);
        // Reached only after every page has been merged, so the stored token never runs ahead of
        // the store's contents.
        if (m_preferences.defaults)
            m_preferences.defaults->setValue(m_syncTokenKey, *page.syncToken);
        co_return summary;
    }
}

// --- the service client's calls ------------------------------------------------------------

QCoro::Task<TranscriptSnapshotPage> ApiTranscriptSyncService::fetchTranscriptSnapshot(QString baseURL, QString accessToken,
                                                                                      qint64 limit,
                                                                                      std::optional<QString> cursor)
{
    // The strings are by-value parameters, as in the calls below, so they stay alive in this
    // coroutine's frame while the client's call is suspended.
    co_return co_await m_client.fetchTranscriptSnapshot(baseURL, accessToken, limit, cursor);
}

QCoro::Task<TranscriptChangePage> ApiTranscriptSyncService::fetchTranscriptChanges(QString baseURL, QString accessToken,
                                                                                   qint64 limit, QString cursor)
{
    co_return co_await m_client.fetchTranscriptChanges(baseURL, accessToken, limit, cursor);
}

QCoro::Task<std::optional<QString>> ApiTranscriptSyncService::setTranscriptArchived(QString baseURL, QString accessToken,
                                                                                   QString id, bool archived)
{
    co_return co_await m_client.setTranscriptArchived(baseURL, accessToken, id, archived);
}

QCoro::Task<> ApiTranscriptSyncService::deleteSyncedTranscript(QString baseURL, QString accessToken, QString id)
{
    // A failure leaves here as the client's exception, which is what classify() needs to choose
    // between stopping and going on.
    co_await m_client.deleteSyncedTranscript(baseURL, accessToken, id);
}

} // namespace vesko
