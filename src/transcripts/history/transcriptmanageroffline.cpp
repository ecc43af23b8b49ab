// TranscriptManager: the trash, deletion, the offline usage report, the upload of pending
// transcripts and the retry with its growing delay.

#include "transcriptmanager.h"

#include "clock.h"

#include "transcriptmanager_p.h"

#include "identifiers.h"
#include "jsoncoding.h"
#include <service/wirecoding.h>

#include <QSet>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <unordered_set>

namespace vesko {

namespace {

// Items the service would refuse on every attempt, named once when they leave the queue.
void logLeftOut(const char *what, const std::vector<QString> &ids)
{
    std::printf("[Vesko] %s left out items outside the limits: %s\n", what,
                QStringList(ids.begin(), ids.end()).join(u", ").toUtf8().constData());
    // Flushed at once, because stdout is usually block-buffered when it is a pipe or a file and
    // the line could otherwise be held back.
    std::fflush(stdout);
}

const QString kLocalHistoryUnavailable = QStringLiteral("Локальная история недоступна.");

// Both bounds are inclusive. QString::size counts UTF-16 units, so a character outside the basic
// plane, such as most emoji, counts as two.
bool lengthWithin(const QString &text, qsizetype low, qsizetype high)
{
    return text.size() >= low && text.size() <= high;
}

// The size of the body the service client sends for these items.
template<typename Item>
qint64 bodySize(const std::vector<Item> &items)
{
    return qint64(listBodyText("items", items).size());
}

// Fills batches greedily and keeps the item order: each item is tried on top of the current batch,
// which is closed when the count or the encoded size would go over. With maxCount 2 and small
// items a, b, c, the third candidate has size 3, so [a, b] is closed and c starts the next batch,
// giving [a, b], [c]. No items give no batches.
template<typename Item>
std::vector<std::vector<Item>> batchesOf(const std::vector<Item> &items, int maxCount)
{
    std::vector<std::vector<Item>> result;
    std::vector<Item> batch;
    for (const auto &item : items) {
        std::vector<Item> candidate = batch;
        candidate.push_back(item);
        if (qint64(candidate.size()) > maxCount || bodySize(candidate) > TranscriptManager::maxBodyBytes) {
            if (!batch.empty())
                result.push_back(std::move(batch));
            // The item that did not fit starts a new batch. If it is too large even alone, no
            // split can help, and the throw discards the batches built so far; offlineBatches
            // turns it into a failure.
            batch = {item};
            if (bodySize(batch) > TranscriptManager::maxBodyBytes)
                throw VeskoAPIError::network(QStringLiteral("Запись слишком велика для синхронизации."));
        } else {
            batch = std::move(candidate);
        }
    }
    if (!batch.empty())
        result.push_back(std::move(batch));
    return result;
}

/// Keeps the first item of every lower-cased client id.
template<typename Item>
std::vector<Item> withoutRepeatedIDs(std::vector<Item> items)
{
    std::unordered_set<QString> seen;
    std::vector<Item> out;
    for (auto &item : items) {
        if (seen.insert(item.client_id.toLower()).second)
            out.push_back(std::move(item));
    }
    return out;
}

template<typename Item>
std::vector<QString> clientIDsOf(const std::vector<Item> &batch)
{
    std::vector<QString> ids;
    for (const auto &item : batch)
        ids.push_back(item.client_id);
    return ids;
}

/// Ends the claim of a run, unless a newer run holds it.
void releaseOfflineRun(std::optional<QUuid> &flag, const QUuid &revision)
{
    if (flag == revision)
        flag.reset();
}

// A free coroutine rather than a capturing lambda: its parameters are copied into the coroutine
// frame, so the guarded pointer and the revision outlive the callable that started it. A manager
// that is gone or an account that has changed ends it before any work.
QCoro::Task<> reportOfflineUsageOf(QPointer<TranscriptManager> manager, QUuid revision)
{
    if (!manager || !manager->isCurrentAccountRevision(revision))
        co_return;
    co_await manager->reportOfflineUsage();
}

} // namespace

// --- items, limits, batches, acknowledgements -----------------------------------------------

SyncLocalItem TranscriptManager::makeSyncLocalItem(const SharedTranscriptSnapshot &s)
{
    SyncLocalItem item;
    item.client_id = s.id;
    // The cleaned text wins and the raw text is the fallback. If both are empty the item would
    // fail the minimum length of 1 in passesLimits; uploadPendingTranscripts drops such snapshots
    // beforehand, so they are not marked as rejected.
    item.text = s.cleanText.isEmpty() ? s.rawText : s.cleanText;
    item.language = s.language;
    item.word_count = s.wordCount.value_or(0);
    item.audio_duration_ms = s.audioDurationMs.value_or(0);
    item.created_at = s.createdAt;
    item.recording_timezone = s.recordingTimezone;
    item.provider = s.provider.value_or(QStringLiteral("Local"));
    static const QStringList sources{QStringLiteral("ios_app"), QStringLiteral("ios_keyboard"), QStringLiteral("macos_app")};
    // A missing source or one not in the list is sent as macos_app, so a source of "web" becomes
    // "macos_app" while "ios_keyboard" is kept.
    item.source = s.source && sources.contains(*s.source) ? *s.source : QStringLiteral("macos_app");
    return item;
}

ReportOfflineItem TranscriptManager::makeReportItem(const LocalDictationUsageSnapshot &u)
{
    return ReportOfflineItem{u.id, u.wordCount, u.language, u.audioDurationMs, u.createdAt, u.recordingTimezone};
}

// Range ends pass: a word count of 100000 is accepted and 100001 is not. The duration may reach
// 86400000 ms, which is 24 hours. A missing time zone is fine, but one that is present must have 1
// to 100 units. Failing here takes the item out of the queue through offlineBatches, so tightening
// a bound drops items for good.
bool TranscriptManager::passesLimits(const ReportOfflineItem &item)
{
    return parseUuid(item.client_id) && item.word_count >= 0 && item.word_count <= 100000 && lengthWithin(item.language, 1, 32)
        && item.audio_duration_ms >= 0 && item.audio_duration_ms <= 86400000
        && (!item.recording_timezone || lengthWithin(*item.recording_timezone, 1, 100));
}

// Applies the same bounds as the usage report and adds the text, which must not be empty, and the
// provider, which may be.
bool TranscriptManager::passesLimits(const SyncLocalItem &item)
{
    return parseUuid(item.client_id) && item.word_count >= 0 && item.word_count <= 100000 && lengthWithin(item.language, 1, 32)
        && item.audio_duration_ms >= 0 && item.audio_duration_ms <= 86400000
        && (!item.recording_timezone || lengthWithin(*item.recording_timezone, 1, 100)) && lengthWithin(item.text, 1, 20000)
        && item.provider.size() <= 100;
}

std::vector<std::vector<ReportOfflineItem>> TranscriptManager::makeOfflineBatches(const std::vector<ReportOfflineItem> &items,
                                                                                  int maxCount)
{
    return batchesOf(items, maxCount);
}

std::vector<std::vector<SyncLocalItem>> TranscriptManager::makeOfflineBatches(const std::vector<SyncLocalItem> &items,
                                                                              int maxCount)
{
    return batchesOf(items, maxCount);
}

// Checks a reply against the batch it answers and returns the lower-cased ids that may be marked
// as done. An id that was not sent, or one acknowledged twice, refuses the whole reply. A sent id
// with no acknowledgement is no error: it is left out of the result, so the caller does not mark
// it.
std::vector<QString> TranscriptManager::confirmedClientIDs(const std::vector<OfflineTranscriptAcknowledgement> &acknowledgements,
                                                           const std::vector<QString> &batchClientIDs, bool textRequired)
{
    const auto refused = [] { return VeskoAPIError::network(QStringLiteral("Сервер не подтвердил сохранение записей.")); };
    const QSet<QString> sent(batchClientIDs.begin(), batchClientIDs.end());
    std::vector<QString> ids;
    QSet<QString> seen;
    for (const auto &ack : acknowledgements) {
        const QString id = ack.clientId.toLower();
        if (seen.contains(id) || !sent.contains(id))
            throw refused();
        seen.insert(id);
        ids.push_back(id);
    }
    // One acknowledgement without recorded statistics refuses the batch as a whole, so nothing
    // from a partly stored reply gets marked. Uploads must also confirm the text, under a
    // transcript id equal to the client id apart from case.
    for (const auto &ack : acknowledgements) {
        if (!ack.statsRecorded)
            throw refused();
        if (textRequired
            && (!ack.textStored || !ack.transcriptId || ack.transcriptId->toLower() != ack.clientId.toLower()))
            throw refused();
    }
    return ids;
}

// --- offline sync ----------------------------------------------------------------------------

void TranscriptManager::logOffline(const QString &what) const
{
    std::printf("[Vesko] offline usage sync failed: %s\n", what.toUtf8().constData());
    std::fflush(stdout);
}

// The backoff is left as it is, so a retry scheduled after a cancel goes on from the delay reached
// so far. The reset belongs to scheduleOfflineRetryIfNeeded, once nothing is pending.
void TranscriptManager::cancelOfflineRetry()
{
    if (m_offlineRetry) {
        m_offlineRetry->cancel();
        m_offlineRetry.reset();
    }
}

// A run that outlived its account must not end the run of the next one, so the claim and the
// request flag are cleared only while this revision still holds them.
void TranscriptManager::finishOfflineSync(const QUuid &revision)
{
    if (m_offlineSyncRevision == revision) {
        m_offlineSyncRevision.reset();
        m_offlineSyncRequested = false;
    }
}

// The automatic way in: it does nothing in device-only mode, with automatic sync off, without a
// network or without an account. The revision is taken now, so a task that starts after an account
// switch ends without work.
void TranscriptManager::scheduleOfflineUsageSync()
{
    if (isDeviceOnly() || !m_options.automaticallySyncLocalUsage || !m_networkAvailable)
        return;
    const auto revision = currentAccountRevision();
    if (!revision)
        return;
    QPointer<TranscriptManager> weak(this);
    const QUuid r = *revision;
    spawn([weak, r]() { return reportOfflineUsageOf(weak, r); });
}

// Used after a change to the trash or a deletion. Unlike scheduleOfflineUsageSync it checks
// neither the automatic sync option nor the network.
void TranscriptManager::startOfflineReportTask(QUuid revision)
{
    QPointer<TranscriptManager> weak(this);
    spawn([weak, revision]() { return reportOfflineUsageOf(weak, revision); });
}

// One pass pushes deletions, reports usage, uploads transcripts, pushes trash changes, refreshes
// statistics if needed and plans a retry. After each await the manager is tested first and the
// account second, because the account test itself reads the manager.
QCoro::Task<> TranscriptManager::reportOfflineUsage()
{
    // The manager may go (at quit) while a step is on its way: nothing of it is touched then.
    const QPointer<TranscriptManager> self(this);
    if (isDeviceOnly()) {
        co_await refreshDeviceOnlyStatistics();
        co_return;
    }
    const auto current = currentAccountRevision();
    if (!current)
        co_return;
    const QUuid revision = *current;
    // A second call for the same account does not run alongside the first: it leaves a request and
    // returns at once, and the running loop makes another pass. Its caller therefore cannot take
    // the return as a sign that the sync is done.
    if (m_offlineSyncRevision == revision) {
        m_offlineSyncRequested = true;
        co_return;
    }
    m_offlineSyncRevision = revision;
    while (true) {
        // Cleared at the start of the pass, so a request that arrives during any of the awaits
        // below is still set at the end and causes one more pass, however many calls were made.
        m_offlineSyncRequested = false;
        // Local copies of the store, the address and the token serve the whole request, even if
        // the members are replaced while it is on its way.
        auto store = m_store;
        if (store && m_session && token()) {
            const QString base = m_session->serviceBaseURL().trimmed();
            const QString accessToken = *token();
            auto api = m_api;
            // A failed push does not stop the pass; the usage report and the upload still get
            // their turn.
            try {
                co_await store->engine->pushDeletions(*api, base, accessToken);
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        if (!isCurrentAccountRevision(revision)) {
            finishOfflineSync(revision);
            co_return;
        }
        co_await reportPendingUsage();
        if (!self)
            co_return;
        if (!isCurrentAccountRevision(revision)) {
            finishOfflineSync(revision);
            co_return;
        }
        co_await uploadPendingTranscripts();
        if (!self)
            co_return;
        if (!isCurrentAccountRevision(revision)) {
            finishOfflineSync(revision);
            co_return;
        }
        // Read again, since the member may have changed during the awaits above.
        store = m_store;
        if (store && m_session && token()) {
            const QString base = m_session->serviceBaseURL().trimmed();
            const QString accessToken = *token();
            auto api = m_api;
            try {
                co_await store->engine->pushTrashChanges(*api, base, accessToken);
            } catch (...) {
            }
            if (!self)
                co_return;
            if (!isCurrentAccountRevision(revision)) {
                finishOfflineSync(revision);
                co_return;
            }
        }
        // sendOfflineBatches sets this flag after a confirmed batch. A failed fetch leaves it set,
        // so a later pass tries again.
        if (m_localStatsNeedRefresh && m_session && token()) {
            // Taken before the request, so applyServerStats learns when the fetch began and not
            // when the reply came.
            const QDateTime start = now();
            const QString base = m_session->serviceBaseURL().trimmed();
            const QString accessToken = *token();
            auto api = m_api;
            std::optional<UserStatsResponse> reply;
            try {
                reply = co_await api->fetchTranscriptStats(base, accessToken);
            } catch (...) {
            }
            if (!self)
                co_return;
            if (!isCurrentAccountRevision(revision)) {
                finishOfflineSync(revision);
                co_return;
            }
            if (reply) {
                // Cleared before the await below, so a batch confirmed while the reply is being
                // applied can set it again without being lost.
                m_localStatsNeedRefresh = false;
                co_await applyServerStats(std::move(*reply), start);
                if (!self)
                    co_return;
                if (!isCurrentAccountRevision(revision)) {
                    finishOfflineSync(revision);
                    co_return;
                }
            }
        }
        co_await scheduleOfflineRetryIfNeeded(revision);
        if (!self)
            co_return;
        if (!isCurrentAccountRevision(revision)) {
            finishOfflineSync(revision);
            co_return;
        }
        if (!m_offlineSyncRequested)
            break;
    }
    finishOfflineSync(revision);
}

// Claims the flag for the current account and hands back what the run needs: revision, credentials
// and a shared hold on the store. Any claim already in place refuses the new one, whichever
// revision holds it. The flag is set last, so a refused call has nothing to release, while a
// successful one must be released on every path where the manager still exists.
std::optional<TranscriptManager::OfflineRun> TranscriptManager::claimOfflineRun(std::optional<QUuid> &flag)
{
    const auto current = currentAccountRevision();
    if (!current || flag || !m_store)
        return std::nullopt;
    auto creds = credentials();
    if (!creds)
        return std::nullopt;
    flag = *current;
    return OfflineRun{*current, std::move(*creds), m_store};
}

// Turns candidates into sendable batches in three steps: split off items outside the limits, drop
// repeated ids, pack the rest. The outcome is told through the result: stale means the manager or
// account has gone and the caller should stop quietly, failure carries the exception from packing.
template<typename Item>
QCoro::Task<TranscriptManager::OfflineBatches<Item>> TranscriptManager::offlineBatches(std::vector<Item> candidates, int maxCount,
                                                                                     QUuid revision,
                                                                                     std::shared_ptr<AccountStore> store)
{
    constexpr bool uploads = std::is_same_v<Item, SyncLocalItem>;
    const QPointer<TranscriptManager> self(this);
    OfflineBatches<Item> result;
    std::vector<Item> items;
    std::vector<QString> rejected;
    for (auto &item : candidates) {
        if (passesLimits(item))
            items.push_back(std::move(item));
        else
            rejected.push_back(item.client_id);
    }
    // Repeats must go before sending: if the service acknowledged both copies, confirmedClientIDs
    // would refuse the whole batch.
    items = withoutRepeatedIDs(std::move(items));
    if (!rejected.empty()) {
        // The service would refuse them on every attempt: leave them out of the queue for good.
        logLeftOut(uploads ? "offline upload" : "offline usage report", rejected);
        // If the mark cannot be written the valid items are still sent.
        try {
            co_await store->db->markOfflineRejected(std::move(rejected), uploads);
        } catch (...) {
        }
        if (!self || !isCurrentAccountRevision(revision)) {
            result.stale = true;
            co_return result;
        }
    }
    try {
        result.batches = makeOfflineBatches(items, maxCount);
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

// Sends the batches one after another and marks each as done before the next goes out. A failure
// or a stale run therefore stops the rest but keeps the marks of earlier batches: if the second of
// three fails, the first stays marked and the third is not sent.
template<typename Item>
QCoro::Task<TranscriptManager::OfflineSending> TranscriptManager::sendOfflineBatches(std::vector<std::vector<Item>> batches,
                                                                                    Credentials credentials, QUuid revision,
                                                                                    std::shared_ptr<AccountStore> store,
                                                                                    std::function<bool()> wanted)
{
    constexpr bool uploads = std::is_same_v<Item, SyncLocalItem>;
    auto client = m_offline;
    const QPointer<TranscriptManager> self(this);
    OfflineSending result;
    for (auto &batch : batches) {
        // Asked before each batch, so switching sync off or changing account stops the run between
        // two requests.
        if (!isCurrentAccountRevision(revision) || !wanted()) {
            result.stale = true;
            co_return result;
        }
        // The ids are copied first because the batch is moved into the request, and they are
        // needed afterwards to check the reply.
        const std::vector<QString> sent = clientIDsOf(batch);
        std::optional<OfflineTranscriptResponse> reply;
        try {
            if constexpr (uploads)
                reply = co_await client->syncLocalItems(credentials.baseURL, credentials.token, std::move(batch));
            else
                reply = co_await client->reportOfflineItems(credentials.baseURL, credentials.token, std::move(batch));
        } catch (...) {
            result.failure = std::current_exception();
            co_return result;
        }
        if (!self || !isCurrentAccountRevision(revision)) {
            result.stale = true;
            co_return result;
        }
        // A refused reply and a failed database write are treated alike: the run ends with a
        // failure and the statistics flag stays untouched for this batch.
        try {
            std::vector<QString> confirmed = confirmedClientIDs(reply->acknowledgements, sent, uploads);
            if constexpr (uploads)
                co_await store->db->markUploaded(std::move(confirmed));
            else
                co_await store->db->markUsageReported(std::move(confirmed));
        } catch (...) {
            result.failure = std::current_exception();
            co_return result;
        }
        if (!self || !isCurrentAccountRevision(revision)) {
            result.stale = true;
            co_return result;
        }
        m_localStatsNeedRefresh = true;
    }
    co_return result;
}

// Reports stored usage without any transcript text. Errors are logged and not thrown, so
// reportOfflineUsage carries on with its next step. It is also the fallback when an upload fails.
QCoro::Task<> TranscriptManager::reportPendingUsage()
{
    if (isDeviceOnly())
        co_return;
    const auto run = claimOfflineRun(m_reportingRevision);
    if (!run)
        co_return;
    const QUuid revision = run->revision;
    const QPointer<TranscriptManager> self(this);
    // Captures the guard along with this, because the claim lives in the manager and must not be
    // touched once that is gone.
    const auto release = [this, self, revision] {
        if (self)
            releaseOfflineRun(m_reportingRevision, revision);
    };
    auto store = run->store;

    std::vector<LocalDictationUsageSnapshot> usage;
    try {
        usage = co_await store->db->usageSnapshots();
    } catch (...) {
        if (self)
            logOffline(describeCurrentError(std::current_exception()));
        release();
        co_return;
    }
    if (!self)
        co_return;
    if (!isCurrentAccountRevision(revision)) {
        release();
        co_return;
    }
    std::vector<ReportOfflineItem> candidates;
    for (const auto &u : usage)
        candidates.push_back(makeReportItem(u));
    auto prepared = co_await offlineBatches(std::move(candidates), reportBatchLimit, revision, store);
    if (!self)
        co_return;
    if (prepared.stale || prepared.failure) {
        if (prepared.failure)
            logOffline(describeCurrentError(prepared.failure));
        release();
        co_return;
    }
    // The usage report has no switch of its own to watch, so just an account change or a lost
    // manager makes it stale.
    const auto always = [] { return true; };
    const OfflineSending sending = co_await sendOfflineBatches(std::move(prepared.batches), run->credentials, revision, store, always);
    if (!self)
        co_return;
    if (sending.failure)
        logOffline(describeCurrentError(sending.failure));
    release();
}

// Reports at least the usage when the transcripts could not be uploaded. The upload claim is held
// until the report is over, so no second upload starts meanwhile. Callers must not release it
// themselves.
QCoro::Task<> TranscriptManager::fallBackToUsageReport(QUuid revision)
{
    const QPointer<TranscriptManager> self(this);
    if (isCurrentAccountRevision(revision))
        co_await reportPendingUsage();
    if (self)
        releaseOfflineRun(m_uploadingRevision, revision);
}

QCoro::Task<> TranscriptManager::uploadPendingTranscripts()
{
    if (isDeviceOnly() || !m_isLocalHistorySyncEnabled)
        co_return;
    // Remembered before the first await, so stillSyncing can notice a change of the sync setting
    // made while the run is under way.
    const QUuid syncRevision = m_localHistorySyncRevision;
    const auto run = claimOfflineRun(m_uploadingRevision);
    if (!run)
        co_return;
    const QUuid revision = run->revision;
    const QPointer<TranscriptManager> self(this);
    const auto release = [this, self, revision] {
        if (self)
            releaseOfflineRun(m_uploadingRevision, revision);
    };
    auto store = run->store;

    std::vector<SharedTranscriptSnapshot> pending;
    // C++ does not allow co_await inside a catch handler, so the failure is noted here and the
    // fallback is awaited after the handler.
    bool failed = false;
    try {
        pending = co_await store->db->pendingUploads();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        co_await fallBackToUsageReport(revision);
        co_return;
    }
    if (!isCurrentAccountRevision(revision)) {
        release();
        co_return;
    }
    std::vector<SyncLocalItem> candidates;
    for (const auto &s : pending) {
        if (!s.cleanText.isEmpty() || !s.rawText.isEmpty())
            candidates.push_back(makeSyncLocalItem(s));
    }
    auto prepared = co_await offlineBatches(std::move(candidates), uploadBatchLimit, revision, store);
    if (!self)
        co_return;
    // A stale run just gives up its claim, while a packing failure, such as one oversized
    // transcript, still gets its usage reported below.
    if (prepared.stale) {
        release();
        co_return;
    }
    if (prepared.failure) {
        co_await fallBackToUsageReport(revision);
        co_return;
    }
    // Comparing the revision as well stops the run when sync was switched off and on again under a
    // new revision. The raw this relies on sendOfflineBatches calling it after its own check that
    // the manager is alive.
    const auto stillSyncing = [this, syncRevision] {
        return !isDeviceOnly() && m_isLocalHistorySyncEnabled && m_localHistorySyncRevision == syncRevision;
    };
    const OfflineSending sending =
        co_await sendOfflineBatches(std::move(prepared.batches), run->credentials, revision, store, stillSyncing);
    if (!self)
        co_return;
    if (sending.failure) {
        co_await fallBackToUsageReport(revision);
        co_return;
    }
    release();
}

// Keeps at most one retry waiting while offline work is left. With nothing left, the waiting retry
// is cancelled and the delay starts over. If the queue cannot be read, the retry and the backoff
// stay as they are.
QCoro::Task<> TranscriptManager::scheduleOfflineRetryIfNeeded(QUuid revision)
{
    if (isDeviceOnly() || !m_options.automaticallySyncLocalUsage || !m_networkAvailable || !m_store)
        co_return;
    if (!isCurrentAccountRevision(revision))
        co_return;
    auto store = m_store;
    const QPointer<TranscriptManager> self(this);
    bool pending = false;
    try {
        // Uploads count as pending work only while history sync is on; otherwise transcripts that
        // will not be sent would keep the retries going.
        const bool includeUploads = m_isLocalHistorySyncEnabled;
        pending = co_await store->db->hasPendingOfflineWork(includeUploads);
    } catch (...) {
        co_return;
    }
    if (!self || !isCurrentAccountRevision(revision) || !m_networkAvailable)
        co_return;
    if (!pending) {
        cancelOfflineRetry();
        m_offlineRetryBackoff.reset();
        co_return;
    }
    // A retry already waiting keeps its due time, and the backoff is not advanced, so several
    // passes in a row do not lengthen the delay.
    if (m_offlineRetry)
        co_return;
    // The wait is in seconds, possibly fractional, and is converted to the clock's Duration inside
    // the task.
    const double wait = m_offlineRetryBackoff.failed();
    CancellationSource retry;
    m_offlineRetry = retry;
    QPointer<TranscriptManager> weak(this);
    Clock *clock = m_clock;
    // Not counted as running work: it only sleeps until it is due or cancelled.
    spawnTask(std::make_shared<int>(0), [weak, revision, retry, clock, wait]() -> QCoro::Task<> {
        const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait));
        const CancellationToken cancel = retry.token();
        const bool elapsed = co_await sleepFor(*clock, delay, cancel);
        if (!elapsed || !weak || !weak->isCurrentAccountRevision(revision))
            co_return;
        // Cleared before the new run, or scheduleOfflineRetryIfNeeded would take this finished
        // retry for a waiting one and plan no further attempt.
        weak->m_offlineRetry.reset();
        co_await weak->reportOfflineUsage();
    });
}

// --- trash and deletion ----------------------------------------------------------------------

QCoro::Task<> TranscriptManager::archiveTranscript(QString id)
{
    const auto current = currentAccountRevision();
    if (!current)
        throw CancelledError();
    if (!m_store)
        throw VeskoAPIError::network(kLocalHistoryUnavailable);
    const QUuid revision = *current;
    auto store = m_store;
    const QDateTime at = now();
    const QPointer<TranscriptManager> self(this);
    co_await store->db->setArchived(id, true, at);
    if (!self || !isCurrentAccountRevision(revision))
        throw CancelledError();
    std::erase_if(m_history, [&](const SharedTranscriptSnapshot &s) { return s.id == id; });
    // A new revision marks the list as changed for work that remembered the old one.
    m_historyRevision = QUuid::createUuid();
    // The latest transcript must not point at an item that has left the list, so the first
    // remaining one takes its place, or none if the list is empty.
    if (m_latest && m_latest->id == id) {
        if (m_history.empty())
            m_latest.reset();
        else
            m_latest = m_history.front();
    }
    Q_EMIT historyChanged();
    saveTranscriptCache(m_history);
    co_await reloadArchivedTranscripts();
    if (self)
        startOfflineReportTask(revision);
}

// Takes a transcript out of the trash and puts it back into the loaded list where it belongs
// there. The row is read again after the write, so the list gets its stored state; if no row is
// found, only the cache, the trash and the sync are brought up to date.
QCoro::Task<> TranscriptManager::restoreTranscript(QString id)
{
    const auto current = currentAccountRevision();
    if (!current)
        throw CancelledError();
    if (!m_store)
        throw VeskoAPIError::network(kLocalHistoryUnavailable);
    const QUuid revision = *current;
    auto store = m_store;
    const QDateTime at = now();
    const QPointer<TranscriptManager> self(this);
    co_await store->db->setArchived(id, false, at);
    const auto restored = co_await store->db->transcript(id);
    if (!self || !isCurrentAccountRevision(revision))
        throw CancelledError();
    if (restored) {
        const bool present = std::any_of(m_history.begin(), m_history.end(),
                                         [&](const SharedTranscriptSnapshot &s) { return s.id == restored->id; });
        if (!present) {
            const QString lastCreated = m_history.empty() ? QString() : m_history.back().createdAt;
            // While more pages remain, an item older than the last loaded one lies beyond the
            // loaded part. Adding it would leave a gap between it and its neighbours, so it stays
            // out. createdAt is compared as text.
            const bool olderThanLoaded = m_hasMore && restored->createdAt < lastCreated;
            if (!olderThanLoaded) {
                auto list = m_history;
                list.push_back(*restored);
                setHistory(composeHistory(std::move(list), std::nullopt));
            }
        }
    }
    saveTranscriptCache(m_history);
    co_await reloadArchivedTranscripts();
    if (self)
        startOfflineReportTask(revision);
}

// Deletes for good, from the history or from the trash. The mark in the database comes first, and
// the sync started below begins by pushing deletions to the service.
QCoro::Task<> TranscriptManager::deleteTranscript(QString id)
{
    const auto current = currentAccountRevision();
    if (!current)
        throw CancelledError();
    if (!m_store)
        throw VeskoAPIError::network(kLocalHistoryUnavailable);
    const QUuid revision = *current;
    auto store = m_store;
    const QPointer<TranscriptManager> self(this);
    co_await store->db->markDeleted(id);
    if (!self || !isCurrentAccountRevision(revision))
        throw CancelledError();
    std::erase_if(m_history, [&](const SharedTranscriptSnapshot &s) { return s.id == id; });
    m_historyRevision = QUuid::createUuid();
    // The count of removed items decides whether the trash signal is sent, so deleting from the
    // history alone does not announce a change of the trash.
    const auto trashed = std::erase_if(m_archived, [&](const SharedTranscriptSnapshot &s) { return s.id == id; });
    startOfflineReportTask(revision);
    if (m_latest && m_latest->id == id) {
        if (m_history.empty())
            m_latest.reset();
        else
            m_latest = m_history.front();
    }
    Q_EMIT historyChanged();
    if (trashed)
        Q_EMIT archivedTranscriptsChanged();
    saveAnalyticsCache(m_history, currentAnalytics());
}

QCoro::Task<> TranscriptManager::emptyTrash()
{
    // Iterates over a copy, because deleteTranscript erases from m_archived. An exception ends the
    // loop with the remaining items still in the trash, and also keeps it from going on with a
    // manager that is gone.
    const auto items = m_archived;
    for (const auto &item : items) {
        const QString id = item.id;
        co_await deleteTranscript(id);
    }
    co_await reloadArchivedTranscripts();
}

// Deletes the trash items the database reports as expired. It is best effort: a failed query ends
// it quietly, and one failed deletion does not hold up the others, unlike in emptyTrash.
QCoro::Task<> TranscriptManager::purgeExpiredTrash()
{
    const auto current = currentAccountRevision();
    if (!current || !m_store)
        co_return;
    const QUuid revision = *current;
    auto store = m_store;
    const QPointer<TranscriptManager> self(this);
    std::vector<QString> ids;
    try {
        const QDateTime at = now();
        ids = co_await store->db->expiredTrashIDs(at);
    } catch (...) {
        co_return;
    }
    if (!self || !isCurrentAccountRevision(revision) || ids.empty())
        co_return;
    for (const auto &id : ids) {
        try {
            co_await deleteTranscript(id);
        } catch (...) {
        }
        // Needed because the handler above also swallows the CancelledError that deleteTranscript
        // throws when the manager is gone.
        if (!self)
            co_return;
    }
    co_await reloadArchivedTranscripts();
}

QCoro::Task<> TranscriptManager::reloadArchivedTranscripts()
{
    const auto current = currentAccountRevision();
    if (!current || !m_store)
        co_return;
    const QUuid revision = *current;
    auto store = m_store;
    const QPointer<TranscriptManager> self(this);
    std::optional<std::vector<SharedTranscriptSnapshot>> archived;
    try {
        archived = co_await store->db->archivedTranscripts();
    } catch (...) {
    }
    if (!self || !isCurrentAccountRevision(revision))
        co_return;
    // A failed read shows an empty trash rather than the previous list; the database is not
    // changed by that.
    setArchived(archived ? std::move(*archived) : std::vector<SharedTranscriptSnapshot>{});
}

} // namespace vesko
