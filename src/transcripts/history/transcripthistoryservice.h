#pragma once
// @brief What the transcript manager needs of its surroundings, as narrow interfaces.
//
// - TranscriptHistoryService: the service calls of the history (sync pages, trash and
//   deletion pushes, statistics, word analytics, the offline report and upload).
//   ApiTranscriptHistoryService sends them through a VeskoAPIClient.
// - TranscriptSessionProvider: the signed-in session (the app model).
// - TranscriptAchievements: the achievement and notification managers.
// - TranscriptRealtime: the debounced realtime signal of the "transcripts" table.

#include "sync/transcriptsyncservice.h"

#include "servicereplies.h"

#include <service/realtimesync.h>
#include <service/servicerecords.h>
#include <service/veskoapiclient.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {

class TranscriptHistoryService : public TranscriptSyncService {
public:
    virtual QCoro::Task<UserStatsResponse> fetchTranscriptStats(QString baseURL, QString accessToken) = 0;
    virtual QCoro::Task<WordAnalyticsResponse> fetchWordAnalytics(QString baseURL, QString accessToken) = 0;
    virtual QCoro::Task<OfflineTranscriptResponse> reportOfflineItems(QString baseURL, QString accessToken,
                                                                      std::vector<ReportOfflineItem> items) = 0;
    virtual QCoro::Task<OfflineTranscriptResponse> syncLocalItems(QString baseURL, QString accessToken,
                                                                  std::vector<SyncLocalItem> items) = 0;
};

/// The calls of one service client (the manager keeps three: history, statistics, offline).
class ApiTranscriptHistoryService final : public TranscriptHistoryService {
public:
    /// `keepAlive` owns what the client reads (its device identity): a sync resumed at quit,
    /// after its owner let go of it, still finds it.
    explicit ApiTranscriptHistoryService(VeskoAPIClient client, std::shared_ptr<const void> keepAlive = {})
        : m_keepAlive(std::move(keepAlive))
        , m_client(std::move(client))
        , m_sync(m_client)
    {
    }
    const VeskoAPIClient &client() const { return m_client; }

    QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString baseURL, QString accessToken, qint64 limit,
                                                                std::optional<QString> cursor) override;
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString baseURL, QString accessToken, qint64 limit,
                                                             QString cursor) override;
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString baseURL, QString accessToken, QString id,
                                                              bool archived) override;
    QCoro::Task<> deleteSyncedTranscript(QString baseURL, QString accessToken, QString id) override;
    QCoro::Task<UserStatsResponse> fetchTranscriptStats(QString baseURL, QString accessToken) override;
    QCoro::Task<WordAnalyticsResponse> fetchWordAnalytics(QString baseURL, QString accessToken) override;
    QCoro::Task<OfflineTranscriptResponse> reportOfflineItems(QString baseURL, QString accessToken,
                                                              std::vector<ReportOfflineItem> items) override;
    QCoro::Task<OfflineTranscriptResponse> syncLocalItems(QString baseURL, QString accessToken,
                                                          std::vector<SyncLocalItem> items) override;

private:
    std::shared_ptr<const void> m_keepAlive;
    VeskoAPIClient m_client;
    ApiTranscriptSyncService m_sync;
};

/// The signed-in session as the manager reads it; plain reads that never fail.
class TranscriptSessionProvider {
public:
    virtual ~TranscriptSessionProvider() = default;
    /// The signed-in user's id exactly as the session holds it; nothing when signed out.
    virtual std::optional<QString> signedInUserID() const = 0;
    /// The service base URL, trimmed; empty when none is configured.
    virtual QString serviceBaseURL() const = 0;
    /// The authentication manager's in-memory access token.
    virtual std::optional<QString> memoryToken() const = 0;
};

/// The achievement manager and the notification manager, as far as statistics reach them.
class TranscriptAchievements {
public:
    virtual ~TranscriptAchievements() = default;
    virtual bool hasLoadedServerDefinitions() const = 0;
    virtual QCoro::Task<> loadServerDefinitions() = 0;
    /// Evaluates the definitions against the figures; the ids of the newly unlocked ones.
    virtual std::vector<QString> evaluate(const UserStatsResponse &stats, bool hasUsedBothPlatforms) = 0;
    /// (achievement id, unlock time as ISO 8601 text), as recorded.
    virtual std::vector<std::pair<QString, QString>> unlockedAchievements() const = 0;
    virtual void addAchievementNotifications(const std::vector<QString> &newlyUnlocked,
                                             const std::map<QString, QString> &unlockedAt, bool systemNotifications) = 0;
};

/// The realtime subscription of the transcript rows.
class TranscriptRealtime : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using Handler = std::function<QCoro::Task<>()>;
    virtual void start(const QString &userId, Handler handler) = 0;
    virtual void stop() = 0;
    virtual bool isConnected() const = 0;

Q_SIGNALS:
    void isConnectedChanged(bool connected);
};

/// TranscriptRealtime over RealtimeSync.
class RealtimeSyncFeed final : public TranscriptRealtime {
    Q_OBJECT
public:
    explicit RealtimeSyncFeed(std::unique_ptr<RealtimeSync> sync, QObject *parent = nullptr);
    void start(const QString &userId, Handler handler) override { m_sync->start(userId, std::move(handler)); }
    void stop() override { m_sync->stop(); }
    bool isConnected() const override { return m_sync->isConnected(); }

private:
    std::unique_ptr<RealtimeSync> m_sync;
};

} // namespace vesko
