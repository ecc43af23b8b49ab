#pragma once
// @brief The four transcript sync calls of the service, as the sync engine needs them.
//
//   GET    /v1/transcripts/sync/snapshot?limit=&cursor=   -> TranscriptSnapshotPage
//   GET    /v1/transcripts/sync/changes?limit=&cursor=    -> TranscriptChangePage
//   PUT    /v1/transcripts/sync/<id>/archive {"archived"} -> the acknowledged trash time
//   DELETE /v1/transcripts/sync/<id>                      -> acknowledged or an error
//
// Items arrive as SharedTranscriptSnapshot values (id canonical, recordingTimezone, deviceOnly
// and stylizations absent). Failures are VeskoAPIError; an unacknowledged deletion or trash
// move is a network error with the service client's own message. ApiTranscriptSyncService
// sends the calls through VeskoAPIClient, which puts only UUID ids into a URL path.

#include "store/sharedsnapshot.h"

#include "service/veskoapiclient.h"
#include "service/veskoapierror.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace vesko {

/// The pages as the service client returns them.
using TranscriptSnapshotPage = TranscriptPage;

class TranscriptSyncService {
public:
    virtual ~TranscriptSyncService() = default;
    virtual QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString baseURL, QString accessToken, qint64 limit,
                                                                        std::optional<QString> cursor) = 0;
    virtual QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString baseURL, QString accessToken, qint64 limit,
                                                                     QString cursor) = 0;
    /// Returns the acknowledged trash time (present exactly when archiving).
    virtual QCoro::Task<std::optional<QString>> setTranscriptArchived(QString baseURL, QString accessToken, QString id,
                                                                      bool archived) = 0;
    virtual QCoro::Task<> deleteSyncedTranscript(QString baseURL, QString accessToken, QString id) = 0;
};

/// The calls of the application's service client.
class ApiTranscriptSyncService final : public TranscriptSyncService {
public:
    explicit ApiTranscriptSyncService(const VeskoAPIClient &client)
        : m_client(client)
    {
    }
    QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString baseURL, QString accessToken, qint64 limit,
                                                                std::optional<QString> cursor) override;
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString baseURL, QString accessToken, qint64 limit,
                                                             QString cursor) override;
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString baseURL, QString accessToken, QString id,
                                                              bool archived) override;
    QCoro::Task<> deleteSyncedTranscript(QString baseURL, QString accessToken, QString id) override;

private:
    const VeskoAPIClient &m_client;
};

} // namespace vesko
