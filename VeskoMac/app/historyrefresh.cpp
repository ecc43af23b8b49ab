// When the dictation history and the statistics are reloaded: after a dictation, on activation,
// on reconnect, after a wake and after a realtime change. The transcript manager does the
// paging, syncing and caching; these steps only order its calls and drop the rest of a run
// once its account revision is stale.

#include "macappmodel.h"

#include <dictionary/dictionarymanager.h>
#include <shared/deviceonlypolicy.h>

#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace vesko::app {

namespace {

// Serves twice: the smallest number of rows to ask the local store for, and the row count from
// which more history is assumed to exist.
constexpr qint64 kLocalHistoryRows = 200;
constexpr qint64 kActivationThrottleMs = 60000;
// Named, not built inside a co_await (GCC 12 may destroy such a temporary twice).
const std::optional<QDateTime> kNoDate;

/// The refresh seam of the delegate and the system triggers, served by the model itself.
class ModelAccountRefresh final : public AccountRefresh {
public:
    explicit ModelAccountRefresh(MacAppModel *model)
        : m_model(model)
    {
    }
    QCoro::Task<> refreshOnActivation() override
    {
        if (m_model)
            co_await m_model->refreshOnActivation();
    }
    QCoro::Task<> syncAfterWake() override
    {
        if (m_model)
            co_await m_model->syncAfterWake();
    }
    QCoro::Task<> resyncAfterReconnect() override
    {
        if (m_model)
            co_await m_model->resyncAfterReconnect();
    }

private:
    // Guarded, because the refresh seam is kept in the services and may be called by a trigger
    // when the model is already gone; the calls then finish without doing anything.
    QPointer<MacAppModel> m_model;
};

// Whether an awaited step outlived the model or the account it was started for.
bool leftBehind(const QPointer<MacAppModel> &weak, const AppTranscripts &history, const QUuid &revision)
{
    // The model is tested first: history is reached through the model's services, so it must not
    // be touched once the model is gone. Callers run this after an await and before using a member
    // again.
    return !weak || !history.isCurrentAccountRevision(revision);
}

} // namespace

void MacAppModel::installHistoryRefresh()
{
    // A refresh seam put into the services beforehand is kept.
    if (!m_services.refresh)
        m_services.refresh = std::make_unique<ModelAccountRefresh>(this);
    QPointer<MacAppModel> weak(this);
    // The lambda is itself a coroutine, so its capture lives in the stored closure and not in the
    // coroutine frame; weak is read before the await suspends and not after it.
    m_services.transcripts->setOnRemoteChange([weak](QDateTime changedAt) -> QCoro::Task<> {
        if (weak)
            co_await weak->reloadAfterRemoteChange(changedAt);
    });
}

void MacAppModel::setStatsState(bool loaded, bool failed)
{
    // Both flags are set before either signal goes out, so a listener sees a consistent pair, and
    // an unchanged pair emits nothing.
    if (m_hasLoadedStats == loaded && m_statsLoadFailed == failed)
        return;
    m_hasLoadedStats = loaded;
    m_statsLoadFailed = failed;
    Q_EMIT statisticsStateChanged();
    Q_EMIT changed();
}

// Returns true once rows were published, even if the account changes during the refresh that
// follows; false means the published history was left as it was.
QCoro::Task<bool> MacAppModel::loadHistoryFromLocalStore()
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    const auto revision = history.currentAccountRevision();
    if (!revision || !history.hasLocalStore())
        co_return false;
    // A user who has paged further keeps that depth: with 350 rows shown the limit is 350, with 40
    // shown it is 200.
    const qint64 limit = std::max<qint64>(kLocalHistoryRows, qint64(history.transcriptHistory().size()));
    std::vector<SharedTranscriptSnapshot> rows;
    try {
        rows = co_await history.localTranscripts(limit);
    } catch (...) {
        co_return false;
    }
    if (leftBehind(weak, history, *revision))
        co_return false;
    // A count of 120 rows means the store is exhausted, while 200 or more leaves paging on.
    const bool hasMore = qint64(rows.size()) >= kLocalHistoryRows;
    history.publishHistory(rows, hasMore);
    // Without a service to sync with, a local read already brings this account's history up to
    // date.
    if (history.isDeviceOnly())
        historySyncedRevision = *revision;
    Q_EMIT changed();
    co_await history.refreshTranscriptHistory();
    if (leftBehind(weak, history, *revision))
        co_return true;
    if (history.isDeviceOnly())
        setStatsState(true, false);
    co_return true;
}

QCoro::Task<> MacAppModel::loadMoreHistory()
{
    AppTranscripts &history = *m_services.transcripts;
    if (!history.currentAccountRevision())
        co_return;
    const auto &items = history.transcriptHistory();
    // The cursor is rebuilt from the last row shown, so the next page continues from there even
    // after a reload replaced the list; an empty list starts with no cursor.
    history.setNextTranscriptsCursor(items.empty() ? std::nullopt : TranscriptSearchPage::makeCursor(items.back()));
    co_await history.loadMoreTranscripts();
}

QCoro::Task<> MacAppModel::syncHistory()
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    if (history.isDeviceOnly()) {
        co_await loadHistoryFromLocalStore();
        co_return;
    }
    const auto revision = history.currentAccountRevision();
    if (!revision || !history.hasSyncEngine())
        co_return;
    const auto token = m_services.auth->memoryToken();
    const QString base = apiBaseURL();
    if (!token || token->isEmpty() || base.isEmpty())
        co_return;
    bool failed = false;
    bool skipped = false;
    try {
        // A failed or skipped run is only remembered here: the local rows are still reloaded
        // below, and just the synced mark is withheld.
        skipped = co_await history.syncOnce(base, *token);
    } catch (...) {
        failed = true;
    }
    if (leftBehind(weak, history, *revision))
        co_return;
    const bool reloaded = co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    // Only a run that completed itself brings the history in step with the service.
    if (reloaded && !failed && !skipped) {
        historySyncedRevision = *revision;
        Q_EMIT changed();
    }
}

QCoro::Task<> MacAppModel::loadStats(std::optional<QDateTime> since)
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    const auto user = m_services.auth->currentUser();
    const std::optional<QString> account = user ? std::optional<QString>(user->id) : std::nullopt;
    // Device-only accounts make no stats request here; the statistics count as loaded after the
    // local refresh, provided the same owner is still current.
    if (isDeviceOnlyRecognitionEnabled(account, m_defaults)) {
        const auto owner = currentOwnerID();
        co_await history.refreshTranscriptHistory();
        if (weak && weak->currentOwnerID() == owner)
            setStatsState(true, false);
        co_return;
    }
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    const auto token = m_services.auth->memoryToken();
    if (!token || token->isEmpty() || apiBaseURL().isEmpty())
        co_return;
    // Cached numbers are shown while the request runs.
    if (history.hasLoadedServerStats() || history.restoreCachedStats())
        setStatsState(true, false);
    const bool answered = co_await history.requestStats(since);
    if (leftBehind(weak, history, *revision))
        co_return;
    if (answered) {
        setStatsState(true, false);
    } else {
        std::printf("[Vesko] loadStats failed\n");
        std::fflush(stdout);
        // Numbers already shown (cached or from the service) stay; without any the views
        // show the failure rather than zeros that look real.
        if (!m_hasLoadedStats)
            setStatsState(false, true);
    }
    // The history and speech speed refreshes also run after a failed request.
    co_await history.refreshTranscriptHistory();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await refreshSpeechSpeedHistory();
}

QCoro::Task<> MacAppModel::refreshHistoryAfterDictation()
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    // Offline usage goes out before the statistics are requested at the end of this run.
    if (m_hasInternet)
        co_await history.reportOfflineUsage();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadStats(kNoDate);
}

QCoro::Task<> MacAppModel::refreshOnActivation()
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    const QDateTime now = clock().wallNow();
    // A first activation is due, as is one more than 60000 ms after the last: exactly 60000 ms is
    // not enough, 60001 ms is.
    const bool due = !m_lastSyncAt.isValid() || m_lastSyncAt.msecsTo(now) > kActivationThrottleMs;
    if (!(due && m_hasInternet)) {
        co_await loadStats(kNoDate);
        co_return;
    }
    // Stamped before the first await, so a second activation during this run finds itself not due.
    // When offline the stamp is left alone, and the first activation with a connection can still
    // sync.
    m_lastSyncAt = now;
    co_await m_services.dictionary->runSync();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await history.reportOfflineUsage();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await syncHistory();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadNotificationPreferences();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadStats(kNoDate);
}

QCoro::Task<> MacAppModel::resyncAfterReconnect()
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    if (!m_hasInternet)
        co_return;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    // Same order as on activation, but without the throttle or its timestamp, so a reconnect syncs
    // even right after an activation did.
    co_await m_services.dictionary->runSync();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await history.reportOfflineUsage();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await syncHistory();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadStats(kNoDate);
}

QCoro::Task<> MacAppModel::reloadAfterRemoteChange(QDateTime changedAt)
{
    QPointer<MacAppModel> weak(this);
    AppTranscripts &history = *m_services.transcripts;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    // The change time goes into the stats request, where the dictation and activation steps pass
    // no date.
    co_await loadStats(changedAt);
}

QCoro::Task<> MacAppModel::syncAfterWake()
{
    // No weak pointer is needed: after the await neither the model nor the history is touched.
    AppTranscripts &history = *m_services.transcripts;
    if (!m_isAuthenticated || !m_hasInternet || !history.currentAccountRevision())
        co_return;
    m_services.conversations->requestSync();
    co_await history.syncAndReportChange();
}

} // namespace vesko::app
