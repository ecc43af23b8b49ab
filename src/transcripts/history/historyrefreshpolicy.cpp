/*
 * Runs the reloads of history and statistics as coroutines over one history service. Most entry
 * points take the account revision first, await their steps in sequence and finish with loadStats.
 * The policy may be destroyed or the account switched during a co_await, so a run keeps a QPointer
 * and a reference to the service in its own frame and tests them before it goes on. The service is
 * held by reference and has to outlive the policy.
 */
#include "historyrefreshpolicy.h"

#include <service/servicerecords.h>
#include <shared/deviceonlypolicy.h>
#include <support/clock.h>

#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace vesko {

namespace {

// Both the least number of rows asked of the store and the row count from which further pages are
// assumed.
constexpr qint64 kLocalHistoryRows = 200;
constexpr qint64 kActivationThrottleMs = 60000;
// Named, not built inside a co_await (GCC 12 may destroy such a temporary twice).
const std::optional<QDateTime> kNoRefreshDate;

// Whether an awaited step outlived the policy or the account it was started for.
bool leftBehind(const QPointer<HistoryRefreshPolicy> &weak, const vesko::DictationHistoryService &history, const QUuid &revision)
{
    // The pointer is tested first, so the service is not touched once the policy is gone.
    return !weak || !history.isCurrentAccountRevision(revision);
}

} // namespace

HistoryRefreshPolicy::HistoryRefreshPolicy(vesko::DictationHistoryService &history, TypedSettings &defaults, Clock &clock, Steps steps, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_steps(std::move(steps))
{
}

void HistoryRefreshPolicy::setStatsState(bool loaded, bool failed)
{
    // One signal covers both flags; equal values emit nothing.
    if (m_hasLoadedStats == loaded && m_statsLoadFailed == failed)
        return;
    m_hasLoadedStats = loaded;
    m_statsLoadFailed = failed;
    Q_EMIT statisticsStateChanged();
}

QCoro::Task<bool> HistoryRefreshPolicy::loadHistoryFromLocalStore()
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    const auto revision = history.currentAccountRevision();
    if (!revision || !history.hasLocalStore())
        co_return false;
    // A reload must not shorten a list that was already paged further: with 350 items held it asks
    // for 350, with 50 held for 200.
    const qint64 limit = std::max<qint64>(kLocalHistoryRows, qint64(history.transcriptHistory().size()));
    std::vector<SharedTranscriptSnapshot> rows;
    try {
        rows = co_await history.localTranscripts(limit);
    } catch (...) {
        co_return false;
    }
    if (leftBehind(weak, history, *revision))
        co_return false;
    // 200 rows or more are taken as a sign of further ones; 199 are published with hasMore false.
    const bool hasMore = qint64(rows.size()) >= kLocalHistoryRows;
    history.publishHistory(rows, hasMore);
    // For other accounts only a completed syncHistory sets the synced revision.
    if (history.isDeviceOnly())
        m_syncedRevision = *revision;
    Q_EMIT historyChanged();
    co_await history.refreshTranscriptHistory();
    // The rows were published before this await, so a run left behind here still reports true.
    if (leftBehind(weak, history, *revision))
        co_return true;
    if (history.isDeviceOnly())
        setStatsState(true, false);
    co_return true;
}

QCoro::Task<> HistoryRefreshPolicy::loadMoreHistory()
{
    vesko::DictationHistoryService &history = m_history;
    if (!history.currentAccountRevision())
        co_return;
    // The cursor is rebuilt from the last item held, so the next page continues from the list as
    // it stands now; an empty list starts without a cursor.
    const auto &items = history.transcriptHistory();
    history.setNextTranscriptsCursor(items.empty() ? std::nullopt : TranscriptSearchPage::makeCursor(items.back()));
    co_await history.loadMoreTranscripts();
}

QCoro::Task<> HistoryRefreshPolicy::syncHistory()
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    if (history.isDeviceOnly()) {
        co_await loadHistoryFromLocalStore();
        co_return;
    }
    const auto revision = history.currentAccountRevision();
    if (!revision || !history.hasSyncEngine())
        co_return;
    const auto token = m_steps.memoryToken();
    const QString base = m_steps.baseURL();
    if (!token || token->isEmpty() || base.isEmpty())
        co_return;
    bool failed = false;
    bool skipped = false;
    try {
        skipped = co_await history.syncOnce(base, *token);
    } catch (...) {
        // A failed sync still goes on to the local reload, so the list shows what the store holds;
        // only the synced mark is withheld.
        failed = true;
    }
    if (leftBehind(weak, history, *revision))
        co_return;
    const bool reloaded = co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    // Only a run that completed itself brings the history in step with the service.
    if (reloaded && !failed && !skipped) {
        m_syncedRevision = *revision;
        // A second signal after the one from the reload, because syncedRevision changed only now.
        Q_EMIT historyChanged();
    }
}

QCoro::Task<> HistoryRefreshPolicy::loadStats(std::optional<QDateTime> since)
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    // No service figures are requested on this branch. It compares the owner before and after the
    // await instead of the revision, as it also runs when there is no revision.
    if (isDeviceOnlyRecognitionEnabled(m_steps.signedInUserID(), m_defaults)) {
        const auto owner = m_steps.ownerID();
        co_await history.refreshTranscriptHistory();
        if (weak && weak->m_steps.ownerID() == owner)
            setStatsState(true, false);
        co_return;
    }
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    const auto token = m_steps.memoryToken();
    // Without a token or address the state flags stay as they were: nothing was asked, so nothing
    // failed.
    if (!token || token->isEmpty() || m_steps.baseURL().isEmpty())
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
    // Refreshed whether or not the request was answered; the revision is tested again before any
    // figures are replaced.
    co_await history.refreshTranscriptHistory();
    if (leftBehind(weak, history, *revision))
        co_return;
    // Without the service's figures the page counts what the notes at hand say, as the
    // sync run does after its own failed request.
    if (!answered && !history.hasLoadedServerStats())
        history.showLocalStatistics();
    co_await m_steps.refreshSpeechSpeed();
}

QCoro::Task<> HistoryRefreshPolicy::refreshHistoryAfterDictation()
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    // Being offline skips only the report; the local reload and the statistics still run.
    if (m_steps.hasInternet())
        co_await history.reportOfflineUsage();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadStats(kNoRefreshDate);
}

QCoro::Task<> HistoryRefreshPolicy::refreshOnActivation()
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    const QDateTime now = m_clock.wallNow();
    // A first activation is due at once. After that more than 60000 ms must have passed: exactly
    // 60000 is not yet due.
    const bool due = !m_lastSyncAt.isValid() || m_lastSyncAt.msecsTo(now) > kActivationThrottleMs;
    if (!(due && m_steps.hasInternet())) {
        co_await loadStats(kNoRefreshDate);
        co_return;
    }
    // Stamped before the first co_await of the full refresh, so an activation that arrives during
    // it takes the statistics branch above instead of starting a second sync. A run that breaks
    // off keeps the stamp too, and the next full one waits out the interval unless forgetLastSync
    // clears it.
    m_lastSyncAt = now;
    const bool synced = co_await syncAll(*revision);
    if (!synced)
        co_return;
    co_await m_steps.loadNotificationPreferences();
    if (leftBehind(weak, history, *revision))
        co_return;
    co_await loadStats(kNoRefreshDate);
}

QCoro::Task<> HistoryRefreshPolicy::resyncAfterReconnect()
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    // This path has no throttle and leaves m_lastSyncAt alone, so an activation right afterwards
    // may sync in full again.
    if (!m_steps.hasInternet())
        co_return;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    const bool synced = co_await syncAll(*revision);
    if (!synced)
        co_return;
    co_await loadStats(kNoRefreshDate);
}

QCoro::Task<bool> HistoryRefreshPolicy::syncAll(QUuid revision)
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    co_await m_steps.syncDictionary();
    if (leftBehind(weak, history, revision))
        co_return false;
    co_await history.reportOfflineUsage();
    if (leftBehind(weak, history, revision))
        co_return false;
    co_await syncHistory();
    // syncHistory reports no result, so true means that the run is still current, not that the
    // sync succeeded.
    co_return !leftBehind(weak, history, revision);
}

QCoro::Task<> HistoryRefreshPolicy::reloadAfterRemoteChange(QDateTime changedAt)
{
    QPointer<HistoryRefreshPolicy> weak(this);
    vesko::DictationHistoryService &history = m_history;
    const auto revision = history.currentAccountRevision();
    if (!revision)
        co_return;
    co_await loadHistoryFromLocalStore();
    if (leftBehind(weak, history, *revision))
        co_return;
    // The one caller here that gives loadStats a date; the other entry points pass none.
    co_await loadStats(changedAt);
}

QCoro::Task<> HistoryRefreshPolicy::syncAfterWake()
{
    // No QPointer is needed: after the co_await below nothing of this object is used.
    vesko::DictationHistoryService &history = m_history;
    if (!m_steps.isAuthenticated() || !m_steps.hasInternet() || !history.currentAccountRevision())
        co_return;
    // Only requested, not awaited, so the history sync starts without waiting for the
    // conversations.
    m_steps.requestConversationSync();
    co_await history.syncAndReportChange();
}

} // namespace vesko

#include "moc_historyrefreshpolicy.cpp"
