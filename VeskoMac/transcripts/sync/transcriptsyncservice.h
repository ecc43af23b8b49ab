#pragma once
// @brief The four transcript sync calls of the service, as the sync engine needs them.
//
//   GET    /v1/transcripts/sync/snapshot?limit=&cursor=   -> TranscriptSnapshotPage
//   GET    /v1/transcripts/sync/changes?limit=&cursor=    -> TranscriptChangePage
//   PUT    /v1/transcripts/sync/<id>/archive {"archived"} -> the acknowledged trash time
//   DELETE /v1/transcripts/sync/<id>                      -> acknowledged or an error
//
// Items arrive as SharedTranscriptSnapshot values (id canonical, recordingTimezone, deviceOnly
// and stylizations absent). Implementations put an id into a URL only as one percent-encoded
// path segment, and report failures as TranscriptServiceError; an unacknowledged deletion or
// trash move is a network error with the service client's own message.

#include "store/sharedsnapshot.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vesko {

/// The service client's error as the sync engine tells its cases apart.
class TranscriptServiceError : public std::exception {
public:
    enum class Kind { network, offline, api, invalidBaseURL, invalidResponse };

    static TranscriptServiceError network(const QString &message) { return {Kind::network, 0, message}; }
    static TranscriptServiceError offline() { return {Kind::offline, 0, {}}; }
    static TranscriptServiceError api(int status) { return {Kind::api, status, {}}; }
    static TranscriptServiceError invalidBaseURL() { return {Kind::invalidBaseURL, 0, {}}; }
    static TranscriptServiceError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    /// The text of a network error, shown to the user unchanged.
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    TranscriptServiceError(Kind kind, int status, QString message)
        : m_kind(kind)
        , m_status(status)
        , m_message(std::move(message))
        , m_what(m_message.isEmpty() ? "service error " + std::to_string(status) : m_message.toStdString())
    {
    }
    Kind m_kind;
    int m_status;
    QString m_message;
    std::string m_what;
};

/// One page of the full snapshot.
struct TranscriptSnapshotPage {
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<QString> nextCursor;
    bool authoritative = false;
    std::optional<QString> syncCheckpoint;
    std::optional<qint64> protocolVersion;
};

/// One page of changes since a sync token.
struct TranscriptChangePage {
    std::optional<bool> authoritative;
    std::optional<qint64> protocolVersion;
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<QString> syncToken;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
};

class TranscriptSyncService {
public:
    virtual ~TranscriptSyncService() = default;
    virtual QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString baseURL, QString accessToken, qint64 limit,
                                                                        std::optional<QString> cursor) = 0;
    virtual QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString baseURL, QString accessToken, QString cursor,
                                                                     qint64 limit) = 0;
    /// Returns the acknowledged trash time (present exactly when archiving).
    virtual QCoro::Task<std::optional<QString>> setTranscriptArchived(QString baseURL, QString accessToken, QString id,
                                                                      bool archived) = 0;
    virtual QCoro::Task<> deleteSyncedTranscript(QString baseURL, QString accessToken, QString id) = 0;
};

} // namespace vesko
