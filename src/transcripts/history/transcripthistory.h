/*
 * Calls on the DictationHistoryService interface are passed to one TranscriptManager, while that
 * manager asks back through the privately inherited TranscriptSessionProvider for the user, the
 * base URL and the token. Those answers come from callables run at each question, so no copy of
 * the sign-in is kept here. The constructor registers the object with the manager and the
 * destructor withdraws it, so the manager must not be asked for session work outside that span.
 * Reading local rows and running one sync are coroutines of their own: they take hold of what they
 * need before they wait.
 */
#pragma once
// @brief The application's dictation history: the TranscriptManager behind the interface the
// model calls, reading the signed-in user and the in-memory token through the session it is
// given (the sign-in manager's, in the running application).

#include <transcripts/history/apptranscripts.h>

#include "history/transcriptmanager.h"

#include <shared/deviceonlypolicy.h>

#include <stdexcept>

#include <functional>

namespace vesko {

// The session base is private, so outside code cannot use this object as a session; the conversion
// happens inside the class, where `this` is handed to the manager.
class TranscriptHistory final : public DictationHistoryService, private vesko::TranscriptSessionProvider {
public:
    /// Who is signed in and the token held in memory, asked on every use.
    struct Session {
        // Either callable may be empty; the private readers then answer as if nobody were signed
        // in.
        std::function<std::optional<QString>()> userID;
        std::function<std::optional<QString>()> memoryToken;
    };

    // The client pointer is copied out of the options before they are moved into the manager. This
    // works because members are initialised in the order of their declaration, so m_syncClient has
    // to stay declared before m_manager.
    TranscriptHistory(Session session, std::function<QString()> baseURL, vesko::TranscriptManagerOptions options)
        : m_session(std::move(session))
        , m_baseURL(std::move(baseURL))
        , m_syncClient(options.api)
        , m_manager(std::move(options))
    {
        // Registered last, when the callables that the session readers use are already in place.
        m_manager.setSession(this);
    }
    // The manager is a member and is destroyed after this body runs, so it is detached first and
    // cannot call into a half-destroyed session.
    ~TranscriptHistory() override { m_manager.setSession(nullptr); }

    void activateAccount(std::optional<QString> accountID) override { m_manager.activateAccount(accountID); }
    std::optional<QString> activeAccountID() const override { return m_manager.activeAccountID(); }
    std::optional<QUuid> accountRevision() const override
    {
        // An active account is enough here. currentAccountRevision() asks for more: a matching
        // signed-in user and a token that is not empty.
        return m_manager.activeAccountID() ? std::optional<QUuid>(m_manager.accountRevision()) : std::nullopt;
    }
    bool hasLoadedHistoryForAccount() const override { return m_manager.hasLoadedHistoryForAccount(); }
    void startRealtimeSync() override { m_manager.startRealtimeSync(); }
    void stopRealtimeSync() override { m_manager.stopRealtimeSync(); }
    QCoro::Task<> moveToTrash(QString noteID) override { return m_manager.archiveTranscript(std::move(noteID)); }
    QCoro::Task<> deleteForGood(QString noteID) override { return m_manager.deleteTranscript(std::move(noteID)); }

    std::optional<QUuid> currentAccountRevision() const override { return m_manager.currentAccountRevision(); }
    bool isCurrentAccountRevision(const QUuid &revision) const override { return m_manager.isCurrentAccountRevision(revision); }
    bool isDeviceOnly() const override { return isDeviceOnlyRecognitionEnabled(m_manager.activeAccountID(), m_manager.defaults()); }
    bool hasLocalStore() const override { return m_manager.transcriptDB() != nullptr; }
    bool hasSyncEngine() const override { return m_manager.syncEngine() != nullptr; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return m_manager.transcriptHistory(); }
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> localTranscripts(qint64 limit) override
    {
        // Held for the read: an account switch meanwhile must not close it under us.
        const auto db = m_manager.sharedTranscriptDB();
        // Thrown rather than answered with an empty list, so the caller can tell a missing store
        // from an empty history.
        if (!db)
            throw std::runtime_error("no transcript store");
        std::vector<SharedTranscriptSnapshot> rows = co_await db->transcripts(0, limit);
        co_return rows;
    }
    void publishHistory(const std::vector<SharedTranscriptSnapshot> &rows, bool hasMore) override
    {
        m_manager.publishHistoryPage(rows);
        m_manager.setHasMoreTranscripts(hasMore);
    }
    void setNextTranscriptsCursor(std::optional<QString> cursor) override { m_manager.setNextTranscriptsCursor(std::move(cursor)); }
    // Neither forced nor reloading local pages, so outside device-only mode a call within
    // refreshInterval of the last run's start begins no new sync.
    QCoro::Task<> refreshTranscriptHistory() override { return m_manager.syncTranscriptHistory(false, false); }
    QCoro::Task<> loadMoreTranscripts() override { return m_manager.loadMoreTranscripts(); }
    QCoro::Task<> reportOfflineUsage() override { return m_manager.reportOfflineUsage(); }
    bool hasLoadedServerStats() const override { return m_manager.hasLoadedServerStats(); }
    bool restoreCachedStats() override { return m_manager.restoreCachedAnalytics(); }
    void showLocalStatistics() override { m_manager.refreshLocalStatistics(); }
    QCoro::Task<bool> requestStats(std::optional<QDateTime> since) override { return m_manager.requestStats(std::move(since)); }
    QCoro::Task<> syncAndReportChange() override { return m_manager.handleRemoteChange(); }
    QCoro::Task<bool> syncOnce(QString baseURL, QString token) override
    {
        // Engine and client are held in locals across the wait, since the manager may change its
        // store meanwhile.
        const auto engine = m_manager.sharedSyncEngine();
        const auto client = m_syncClient;
        if (!engine || !client)
            throw std::runtime_error("no transcript sync engine");
        const vesko::TranscriptSyncEngine::RunSummary summary = co_await engine->syncAfterRunning(*client, baseURL, token);
        // True means the engine skipped this run, not that it succeeded.
        co_return summary.skipped;
    }
    void setOnRemoteChange(std::function<QCoro::Task<>(QDateTime)> handler) override { m_manager.onRemoteChange = std::move(handler); }

    const vesko::TranscriptStatistics &statistics() const override { return m_manager.statistics(); }
    QUuid historyRevision() const override { return m_manager.historyRevision(); }
    bool isLoadingStats() const override { return m_manager.isLoadingStats(); }
    void setOnStoreMovedAside(std::function<void(const QString &)> handler) override
    {
        m_manager.onStoreMovedAside = std::move(handler);
    }
    void setOnStatisticsChange(std::function<void()> handler) override
    {
        // The old connections go first, so a replaced handler stops firing; an empty handler
        // thereby just unsubscribes.
        QObject::disconnect(m_statisticsConnections[0]);
        QObject::disconnect(m_statisticsConnections[1]);
        QObject::disconnect(m_statisticsConnections[2]);
        if (!handler)
            return;
        // Three signals share one handler, so one action can call it several times: an account
        // reset emits all three. The handler should therefore read the current state and tolerate
        // repeats.
        m_statisticsConnections[0] = QObject::connect(&m_manager, &vesko::TranscriptManager::statisticsChanged, &m_manager, handler);
        m_statisticsConnections[1] = QObject::connect(&m_manager, &vesko::TranscriptManager::historyChanged, &m_manager, handler);
        m_statisticsConnections[2] = QObject::connect(&m_manager, &vesko::TranscriptManager::flagsChanged, &m_manager, handler);
    }

    vesko::TranscriptManager &manager() { return m_manager; }
    vesko::TranscriptManager *historyManager() override { return &m_manager; }

private:
    std::optional<QString> signedInUserID() const override { return m_session.userID ? m_session.userID() : std::nullopt; }
    QString serviceBaseURL() const override { return m_baseURL ? m_baseURL().trimmed() : QString(); }
    std::optional<QString> memoryToken() const override { return m_session.memoryToken ? m_session.memoryToken() : std::nullopt; }

    Session m_session;
    std::function<QString()> m_baseURL;
    /// The history's own service client (150 s / 180 s), also used for the model's sync runs.
    std::shared_ptr<vesko::TranscriptHistoryService> m_syncClient;
    vesko::TranscriptManager m_manager;
    QMetaObject::Connection m_statisticsConnections[3];
};

} // namespace vesko
