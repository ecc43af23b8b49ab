/*
 * Forwards the history's service calls to two inner objects: paging, trash and deletion go through
 * m_sync, while statistics, word analytics and the offline calls go straight to m_client. Each
 * call is a coroutine that awaits the inner one, so a failure there reaches whoever awaits the
 * outer task. The realtime feed at the end wraps a RealtimeSync in the same thin way.
 */
#include "transcripthistoryservice.h"

namespace vesko {

QCoro::Task<TranscriptSnapshotPage> ApiTranscriptHistoryService::fetchTranscriptSnapshot(QString baseURL, QString accessToken,
                                                                                         qint64 limit,
                                                                                         std::optional<QString> cursor)
{
    // The arguments were taken by value and live in this coroutine's frame, so they stay valid for
    // the whole wait even when the caller passed temporaries.
    co_return co_await m_sync.fetchTranscriptSnapshot(baseURL, accessToken, limit, cursor);
}

QCoro::Task<TranscriptChangePage> ApiTranscriptHistoryService::fetchTranscriptChanges(QString baseURL, QString accessToken,
                                                                                      qint64 limit, QString cursor)
{
    co_return co_await m_sync.fetchTranscriptChanges(baseURL, accessToken, limit, cursor);
}

QCoro::Task<std::optional<QString>> ApiTranscriptHistoryService::setTranscriptArchived(QString baseURL, QString accessToken,
                                                                                      QString id, bool archived)
{
    co_return co_await m_sync.setTranscriptArchived(baseURL, accessToken, id, archived);
}

QCoro::Task<> ApiTranscriptHistoryService::deleteSyncedTranscript(QString baseURL, QString accessToken, QString id)
{
    // There is no result to inspect: normal completion or an exception is the whole answer.
    co_await m_sync.deleteSyncedTranscript(baseURL, accessToken, id);
}

QCoro::Task<UserStatsResponse> ApiTranscriptHistoryService::fetchTranscriptStats(QString baseURL, QString accessToken)
{
    co_return co_await m_client.fetchTranscriptStats(baseURL, accessToken);
}

QCoro::Task<WordAnalyticsResponse> ApiTranscriptHistoryService::fetchWordAnalytics(QString baseURL, QString accessToken)
{
    co_return co_await m_client.fetchWordAnalytics(baseURL, accessToken);
}

QCoro::Task<OfflineTranscriptResponse> ApiTranscriptHistoryService::reportOfflineItems(QString baseURL, QString accessToken,
                                                                                       std::vector<ReportOfflineItem> items)
{
    // The list is moved on, as this frame has no further use for it.
    co_return co_await m_client.reportOfflineUsage(baseURL, accessToken, std::move(items));
}

QCoro::Task<OfflineTranscriptResponse> ApiTranscriptHistoryService::syncLocalItems(QString baseURL, QString accessToken,
                                                                                   std::vector<SyncLocalItem> items)
{
    co_return co_await m_client.uploadOfflineTranscripts(baseURL, accessToken, std::move(items));
}

// The feed owns the sync object, which must not be null because start, stop and isConnected
// dereference it. Its connection signal is chained to the feed's own, so listeners need to know
// the feed alone.
RealtimeSyncFeed::RealtimeSyncFeed(std::unique_ptr<RealtimeSync> sync, QObject *parent)
    : TranscriptRealtime(parent)
    , m_sync(std::move(sync))
{
    connect(m_sync.get(), &RealtimeSync::isConnectedChanged, this, &TranscriptRealtime::isConnectedChanged);
}

} // namespace vesko

#include "moc_transcripthistoryservice.cpp"
