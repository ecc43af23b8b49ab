#pragma once
// @brief TranscriptManager: the signed-in account's dictation history on this device.
//
// One instance lives on the main thread for the whole process. It opens the active account's
// TranscriptDatabase and TranscriptSyncEngine, publishes the history, its pages, the trash and
// the statistics, follows realtime change events, the device-only setting and reachability,
// reports the usage and the text of dictations recognised on this computer, and answers the
// question every dictation step asks after each await:
//
//   const auto revision = manager.currentAccountRevision();
//   if (!revision) co_return;
//   co_await something();
//   if (!manager.isCurrentAccountRevision(*revision, cancel)) co_return;   // quietly
//
// A revision is current while the active account equals the signed-in user (lower-cased) and
// the session holds a non-empty in-memory token; every activation replaces it.
//
// The history and statistics caches live in their own settings store (`caches`), the
// device-only policy and the sync token in `defaults`.
//
// @note Work the manager starts outlives no activation: it re-checks its revision after every
// await. The manager itself must outlive the work started on it (it is made once per process;
// tests let that work end before they destroy it).

#include "history/composehistory.h"
#include "history/historysearch.h"
#include "history/transcripthistoryservice.h"
#include "store/transcriptdatabase.h"
#include "sync/transcriptsyncengine.h"

#include "transcriptcaches.h"

#include "async.h"
#include "backoff.h"
#include "cancellation.h"
#include "diagnosticlogger.h"

#include <service/networkreachability.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class Clock;
class TypedSettings;

/// The published statistics of the active account.
struct TranscriptStatistics {
    qint64 todayWords = 0;
    qint64 totalWords = 0;
    qint64 todaySavedSeconds = 0;
    qint64 totalSavedSeconds = 0;
    qint64 serverStreak = 0;
    std::optional<std::map<QString, UserStatsResponse::LanguageStat>> serverLanguageStats;
    std::optional<std::map<QString, qint64>> serverDailyWordCounts;
    std::optional<qint64> avgWpm;
    std::optional<qint64> recentAvgWpm;
    std::optional<qint64> recentSpeechSamples;
    std::optional<QDateTime> recentSpeechObservedAt;
    // The service's optional figures: none when its reply left them out (shown as «—»).
    std::optional<qint64> longestStreak;
    std::optional<qint64> totalActiveDays;
    std::optional<qint64> bestDayWords;
    std::optional<QString> bestDayDate;
    std::optional<qint64> totalAudioSeconds;
    std::optional<qint64> avgWordsPerSession;
    qint64 deviceOnlyWords = 0;
    qint64 deviceOnlyTodayWords = 0;
    qint64 deviceOnlyTodaySessions = 0;
    bool operator==(const TranscriptStatistics &) const = default;
};

struct TranscriptManagerOptions {
    /// History, search, sync pushes and pulls, word analytics, statistics after a report.
    std::shared_ptr<TranscriptHistoryService> api;
    /// Statistics requests (10 s request, 15 s resource time-out in the application).
    std::shared_ptr<TranscriptHistoryService> stats;
    /// Offline reports and uploads (30 s / 60 s); `api` when absent.
    std::shared_ptr<TranscriptHistoryService> offline;
    /// Device-only policy and the sync token.
    TypedSettings *defaults = nullptr;
    /// The history and analytics caches; `defaults` when absent.
    TypedSettings *caches = nullptr;
    TranscriptAchievements *achievements = nullptr;
    /// Folder of the account stores; Application Support when absent.
    std::optional<QString> databaseDirectory;
    TranscriptDatabaseOptions databaseOptions;
    bool automaticallySyncLocalUsage = true;
    /// Reachability source; watched only with automatic local usage sync.
    NetworkReachability *reachability = nullptr;
    /// Makes the realtime subscription on first start; no realtime when absent.
    std::function<std::unique_ptr<TranscriptRealtime>()> makeRealtime;
    DiagnosticLogger *logger = nullptr;
    Clock *clock = nullptr;
    /// The device's calendar for "today".
    QTimeZone timeZone = QTimeZone::systemTimeZone();
};

class TranscriptManager : public QObject, public TranscriptHistorySource {
    Q_OBJECT
    Q_PROPERTY(QUuid historyRevision READ historyRevision NOTIFY historyChanged)
    Q_PROPERTY(bool isRefreshingTranscriptHistory READ isRefreshingTranscriptHistory NOTIFY flagsChanged)
    Q_PROPERTY(bool isLoadingMoreTranscripts READ isLoadingMoreTranscripts NOTIFY flagsChanged)
    Q_PROPERTY(bool hasMoreTranscripts READ hasMoreTranscripts NOTIFY flagsChanged)
    Q_PROPERTY(bool hasLoadedHistoryForAccount READ hasLoadedHistoryForAccount NOTIFY flagsChanged)
    Q_PROPERTY(bool isRealtimeConnected READ isRealtimeConnected NOTIFY flagsChanged)
    Q_PROPERTY(bool isSyncingTranscripts READ isSyncingTranscripts NOTIFY flagsChanged)
    Q_PROPERTY(bool isLocalHistorySyncEnabled READ isLocalHistorySyncEnabled NOTIFY flagsChanged)
    Q_PROPERTY(bool isLoadingStats READ isLoadingStats NOTIFY flagsChanged)
public:
    using Options = TranscriptManagerOptions;

    static constexpr qint64 firstPageSize = 20;
    static constexpr qint64 morePageSize = 40;
    static constexpr qint64 snapshotPageSize = 30;
    static constexpr qint64 backfillPageSize = 200;
    static constexpr int backfillMaxPages = 10;
    static constexpr int reportBatchLimit = 100;
    static constexpr int uploadBatchLimit = 50;
    static constexpr qint64 maxBodyBytes = 800000;
    static constexpr double initialRetryDelay = 15;
    static constexpr double maxRetryDelay = 300;
    static constexpr qint64 refreshInterval = 20; // seconds between unforced refreshes
    static constexpr qint64 trashLifetimeSeconds = 2592000;

    explicit TranscriptManager(Options options, QObject *parent = nullptr);
    ~TranscriptManager() override;

    /// The session provider is read, never owned; setSession(nullptr) counts as signed out.
    void setSession(TranscriptSessionProvider *session) { m_session = session; }
    TranscriptSessionProvider *session() const { return m_session; }
    /// Called after a realtime change has been synchronised, with the time its handling began.
    std::function<QCoro::Task<>(QDateTime)> onRemoteChange;
    /// Called when the account's store did not read as one and was moved aside for an empty
    /// store, with the name the damaged file keeps.
    std::function<void(const QString &)> onStoreMovedAside;

    // --- account ------------------------------------------------------------------------------
    void activateAccount(const std::optional<QString> &accountID);
    void activateSessionAccount();
    std::optional<QUuid> currentAccountRevision() const override;
    bool isCurrentAccountRevision(const QUuid &revision, const CancellationToken &cancel = {}) const;
    const std::optional<QString> &activeAccountID() const { return m_activeAccountID; }
    QUuid accountRevision() const { return m_accountRevision; }
    QUuid localHistorySyncRevision() const { return m_localHistorySyncRevision; }
    TranscriptDatabase *transcriptDB() const { return m_store ? m_store->db.get() : nullptr; }
    TranscriptSyncEngine *syncEngine() const { return m_store ? m_store->engine.get() : nullptr; }
    TypedSettings &defaults() const { return *m_defaults; }
    TypedSettings &caches() const { return *m_caches; }
    /// The account's store and engine, kept open for as long as the caller holds them.
    std::shared_ptr<TranscriptDatabase> sharedTranscriptDB() const { return m_store ? m_store->db : nullptr; }
    std::shared_ptr<TranscriptSyncEngine> sharedSyncEngine() const
    {
        return m_store && m_store->engine ? std::shared_ptr<TranscriptSyncEngine>(m_store, m_store->engine.get()) : nullptr;
    }

    // --- realtime, privacy, reachability ------------------------------------------------------
    void startRealtimeSync();
    void stopRealtimeSync();
    QCoro::Task<> runHistorySync();
    QCoro::Task<> handleRemoteChange();
    void handlePrivacyChange();
    void handleNetworkPathUpdate(bool satisfied);

    // --- history ------------------------------------------------------------------------------
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const { return m_history; }
    QUuid historyRevision() const { return m_historyRevision; }
    const std::optional<SharedTranscriptSnapshot> &latestTranscript() const { return m_latest; }
    /// A dictation result to keep visible at the head of the history.
    void setLatestTranscript(std::optional<SharedTranscriptSnapshot> latest);
    const std::vector<SharedTranscriptSnapshot> &archivedTranscripts() const { return m_archived; }
    bool isRefreshingTranscriptHistory() const { return m_isRefreshing; }
    bool isLoadingMoreTranscripts() const { return m_isLoadingMore; }
    bool hasMoreTranscripts() const { return m_hasMore; }
    bool hasLoadedHistoryForAccount() const { return m_hasLoadedHistory; }
    bool isRealtimeConnected() const { return m_isRealtimeConnected; }
    bool isSyncingTranscripts() const { return m_isSyncing; }
    bool isLocalHistorySyncEnabled() const { return m_isLocalHistorySyncEnabled; }
    const std::optional<QString> &nextTranscriptsCursor() const { return m_nextCursor; }
    void setNextTranscriptsCursor(std::optional<QString> cursor) { m_nextCursor = std::move(cursor); }
    void setHasMoreTranscripts(bool value) { setFlag(m_hasMore, value); }

    /// Publishes a page as the whole history: composed with the latest entry, new revision.
    void publishHistoryPage(const std::vector<SharedTranscriptSnapshot> &page) { publishPage(page); }

    QCoro::Task<> syncTranscriptHistory(bool force, bool reloadLocalPages);
    QCoro::Task<> reloadFirstLocalPage(QUuid revision);
    QCoro::Task<> loadMoreTranscripts();
    QCoro::Task<> backfillHistory(QString cursor, QUuid revision);

    // --- caches -------------------------------------------------------------------------------
    void saveTranscriptCache(const std::vector<SharedTranscriptSnapshot> &history);
    std::optional<CachedTranscriptHistory> loadTranscriptCache(const QString &accountID) const;
    void saveAnalyticsCache(const std::vector<SharedTranscriptSnapshot> &history, CachedTranscriptAnalytics analytics);
    std::optional<CachedTranscriptAnalytics> loadAnalyticsCache(const QString &accountID) const;
    void applyCachedAnalytics(const CachedTranscriptAnalytics &cache);

    // --- statistics ---------------------------------------------------------------------------
    const TranscriptStatistics &statistics() const { return m_stats; }
    bool isLoadingStats() const { return m_isLoadingStats; }
    bool hasLoadedServerStats() const { return m_hasLoadedServerStats; }
    const std::optional<QDateTime> &statsRequestedAt() const { return m_statsRequestedAt; }
    QCoro::Task<bool> requestStats(std::optional<QDateTime> since);
    bool restoreCachedAnalytics();
    void refreshLocalStatistics();
    void applyWordAnalytics(const WordAnalyticsResponse &reply);
    QCoro::Task<> refreshDeviceOnlyStatistics();
    QCoro::Task<> applyServerStats(UserStatsResponse reply, QDateTime requestedAt);

    // --- search -------------------------------------------------------------------------------
    QCoro::Task<TranscriptSearchPage> searchHistory(QString query, std::optional<SharedTranscriptSnapshot> cursor) override;

    // --- trash --------------------------------------------------------------------------------
    QCoro::Task<> archiveTranscript(QString id);
    QCoro::Task<> restoreTranscript(QString id);
    QCoro::Task<> deleteTranscript(QString id);
    QCoro::Task<> emptyTrash();
    QCoro::Task<> purgeExpiredTrash();
    QCoro::Task<> reloadArchivedTranscripts();

    // --- offline usage ------------------------------------------------------------------------
    QCoro::Task<> reportOfflineUsage();
    void scheduleOfflineUsageSync();
    QCoro::Task<> reportPendingUsage();
    QCoro::Task<> uploadPendingTranscripts();
    QCoro::Task<> scheduleOfflineRetryIfNeeded(QUuid revision);
    /// Work the manager started and nobody awaits (the armed retry not counted).
    int detachedTasks() const { return *m_detached; }
    bool isOfflineRetryArmed() const { return m_offlineRetry.has_value(); }
    double offlineRetryDelay() const { return m_offlineRetryBackoff.nextDelay(); }
    bool networkAvailable() const { return m_networkAvailable; }
    bool localStatsNeedRefresh() const { return m_localStatsNeedRefresh; }
    const std::optional<QUuid> &offlineSyncRevision() const { return m_offlineSyncRevision; }
    const std::optional<QUuid> &reportingRevision() const { return m_reportingRevision; }
    const std::optional<QUuid> &uploadingRevision() const { return m_uploadingRevision; }

    static SyncLocalItem makeSyncLocalItem(const SharedTranscriptSnapshot &snapshot);
    static ReportOfflineItem makeReportItem(const LocalDictationUsageSnapshot &usage);
    static bool passesLimits(const ReportOfflineItem &item);
    static bool passesLimits(const SyncLocalItem &item);
    /// Batches of at most `maxCount` items whose encoded body {"items": [...]} stays within
    /// 800,000 bytes; an item too large alone fails with "Запись слишком велика для синхронизации.".
    static std::vector<std::vector<ReportOfflineItem>> makeOfflineBatches(const std::vector<ReportOfflineItem> &items,
                                                                          int maxCount);
    static std::vector<std::vector<SyncLocalItem>> makeOfflineBatches(const std::vector<SyncLocalItem> &items, int maxCount);
    /// The lower-cased acknowledged ids; fails with "Сервер не подтвердил сохранение записей.".
    static std::vector<QString> confirmedClientIDs(const std::vector<OfflineTranscriptAcknowledgement> &acknowledgements,
                                                   const std::vector<QString> &batchClientIDs, bool textRequired);

Q_SIGNALS:
    void historyChanged();
    void archivedTranscriptsChanged();
    void statisticsChanged();
    void flagsChanged();

private:
    /// The account's store; a damaged one is moved aside and a new one opened in its place.
    std::unique_ptr<TranscriptDatabase> openAccountStore(const QString &owner);
    /// The open store of one account and its engine; shared with the work that awaits them.
    struct AccountStore {
        std::shared_ptr<TranscriptDatabase> db;
        std::unique_ptr<TranscriptSyncEngine> engine;
        ~AccountStore();
    };
    struct Credentials {
        QString baseURL;
        QString token;
    };
    struct StatsRequest {
        QUuid id;
        QUuid revision;
        QDateTime sentAt;
        CancellationSource cancel;
        std::shared_ptr<AsyncEvent> done;
        std::shared_ptr<bool> result;
    };

    template<typename F>
    void spawn(F work);
    QDateTime now() const;
    bool isDeviceOnly() const;
    /// Token and base URL, both non-empty.
    std::optional<Credentials> credentials() const;
    /// The token alone (pushes and statistics after a report need no base URL check).
    std::optional<QString> token() const;

    /// One history run; syncTranscriptHistory adds the run a forced request asked for meanwhile.
    QCoro::Task<> historyRun(bool force, bool reloadLocalPages);
    void publishPage(const std::vector<SharedTranscriptSnapshot> &page);
    void setHistory(std::vector<SharedTranscriptSnapshot> history);
    void appendNew(const std::vector<SharedTranscriptSnapshot> &items);
    void setFlag(bool &field, bool value);
    void setArchived(std::vector<SharedTranscriptSnapshot> archived);
    void statsChanged() { Q_EMIT statisticsChanged(); }
    void resetPublishedState();
    void restoreCachedState();
    QCoro::Task<> seedStoreFromCache(std::optional<std::vector<SharedTranscriptSnapshot>> items,
                                     std::shared_ptr<AccountStore> store, QUuid revision);
    void endRun(const QUuid &revision);
    QCoro::Task<> statisticsStep(QUuid revision, Credentials credentials);
    QCoro::Task<bool> runStatsRequest(QUuid revision, QUuid id);
    QCoro::Task<bool> fetchStats(QUuid revision);
    CachedTranscriptAnalytics currentAnalytics() const;
    void startOfflineReportTask(QUuid revision);
    void finishOfflineSync(const QUuid &revision);
    QCoro::Task<> fallBackToUsageReport(QUuid revision);
    /// A report or upload run of the current account: claimed in `flag` (its revision) when the
    /// account has credentials and a store and no such run is going on.
    struct OfflineRun {
        QUuid revision;
        Credentials credentials;
        std::shared_ptr<AccountStore> store;
    };
    std::optional<OfflineRun> claimOfflineRun(std::optional<QUuid> &flag);
    /// What the report and the upload send: the items within the service's limits, each client
    /// id once, in batches of at most `maxCount`. The others leave the queue for good first.
    template<typename Item>
    struct OfflineBatches {
        std::vector<std::vector<Item>> batches;
        bool stale = false;          ///< the account changed meanwhile
        std::exception_ptr failure;  ///< an item too large alone
    };
    template<typename Item>
    QCoro::Task<OfflineBatches<Item>> offlineBatches(std::vector<Item> candidates, int maxCount, QUuid revision,
                                                     std::shared_ptr<AccountStore> store);
    /// Sends the batches one after the other and marks what the service confirmed; stops when
    /// the account changes or `wanted` turns false (stale), or at the first failure.
    struct OfflineSending {
        bool stale = false;
        std::exception_ptr failure;
    };
    template<typename Item>
    QCoro::Task<OfflineSending> sendOfflineBatches(std::vector<std::vector<Item>> batches, Credentials credentials,
                                                   QUuid revision, std::shared_ptr<AccountStore> store,
                                                   std::function<bool()> wanted);
    void cancelOfflineRetry();
    void logOffline(const QString &what) const;

    Options m_options;
    Clock *m_clock;
    TypedSettings *m_defaults;
    TypedSettings *m_caches;
    std::shared_ptr<TranscriptHistoryService> m_api;
    std::shared_ptr<TranscriptHistoryService> m_statsClient;
    std::shared_ptr<TranscriptHistoryService> m_offline;
    TranscriptSessionProvider *m_session = nullptr;

    // history
    std::vector<SharedTranscriptSnapshot> m_history;
    QUuid m_historyRevision = QUuid::createUuid();
    std::optional<SharedTranscriptSnapshot> m_latest;
    std::vector<SharedTranscriptSnapshot> m_archived;
    bool m_isRefreshing = false;
    QElapsedTimer m_runTimer; ///< since the running history run began, for the log
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    bool m_hasLoadedHistory = false;
    std::optional<QString> m_nextCursor;
    std::optional<QDateTime> m_lastRefreshAt;
    bool m_resyncRequested = false;

    // statistics
    TranscriptStatistics m_stats;
    bool m_isLoadingStats = false;
    bool m_hasLoadedServerStats = false;
    std::optional<StatsRequest> m_statsRequest;
    bool m_statsRequestAgain = false;
    std::optional<QDateTime> m_statsRequestedAt;

    // flags, revisions, offline state
    bool m_isRealtimeConnected = false;
    bool m_isSyncing = false;
    bool m_isLocalHistorySyncEnabled = false;
    std::optional<QString> m_activeAccountID;
    QUuid m_accountRevision = QUuid::createUuid();
    QUuid m_localHistorySyncRevision = QUuid::createUuid();
    std::optional<QUuid> m_reportingRevision;
    std::optional<QUuid> m_uploadingRevision;
    std::optional<QUuid> m_offlineSyncRevision;
    bool m_offlineSyncRequested = false;
    bool m_localStatsNeedRefresh = false;
    std::optional<CancellationSource> m_offlineRetry;
    RetryBackoff m_offlineRetryBackoff{initialRetryDelay, maxRetryDelay};
    bool m_networkAvailable = true;

    std::shared_ptr<int> m_detached = std::make_shared<int>(0);
    std::shared_ptr<AccountStore> m_store;
    std::unique_ptr<TranscriptRealtime> m_realtime;
    QMetaObject::Connection m_realtimeConnection;
    QMetaObject::Connection m_privacyConnection;
    QMetaObject::Connection m_reachabilityConnection;
};

} // namespace vesko
