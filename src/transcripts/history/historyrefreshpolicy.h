#pragma once
// @brief When the dictation history and the statistics are reloaded: after a dictation, on
// activation, on reconnect, after a wake and after a realtime change. The transcript manager
// does the paging, syncing and caching; these steps only order its calls and drop the rest of
// a run once its account revision is stale.

#include "apptranscripts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {

class Clock;
class TypedSettings;

class HistoryRefreshPolicy final : public QObject {
    Q_OBJECT
public:
    /// What the refresh reads of the session and asks of the other areas.
    struct Steps {
        std::function<std::optional<QString>()> memoryToken;
        std::function<QString()> baseURL;
        /// The account whose data is loaded, lower case.
        std::function<std::optional<QString>()> ownerID;
        /// The signed-in user's identifier as the sign-in manager holds it.
        std::function<std::optional<QString>()> signedInUserID;
        std::function<bool()> hasInternet;
        std::function<bool()> isAuthenticated;
        std::function<QCoro::Task<>()> syncDictionary;
        std::function<QCoro::Task<>()> loadNotificationPreferences;
        std::function<QCoro::Task<>()> refreshSpeechSpeed;
        std::function<void()> requestConversationSync;
    };

    HistoryRefreshPolicy(vesko::DictationHistoryService &history, TypedSettings &defaults, Clock &clock, Steps steps, QObject *parent = nullptr);

    /// The statistics views may show their numbers (cached, server or device-only figures).
    bool hasLoadedStats() const { return m_hasLoadedStats; }
    /// The statistics request failed and no real numbers were shown.
    bool statsLoadFailed() const { return m_statsLoadFailed; }
    void setStatsState(bool loaded, bool failed);
    /// The account revision whose history was last brought in step with the service (or, for
    /// device-only accounts, with the local store).
    std::optional<QUuid> syncedRevision() const { return m_syncedRevision; }
    /// When the last full refresh on activation began.
    QDateTime lastSyncAt() const { return m_lastSyncAt; }
    /// A new account refreshes in full at its first activation.
    void forgetLastSync() { m_lastSyncAt = QDateTime(); }

    /// Whether the history was replaced from the account's local store.
    QCoro::Task<bool> loadHistoryFromLocalStore();
    QCoro::Task<> loadMoreHistory();
    QCoro::Task<> syncHistory();
    QCoro::Task<> loadStats(std::optional<QDateTime> since);
    QCoro::Task<> refreshHistoryAfterDictation();
    /// The full refresh at most once per 60 s while online; otherwise the statistics only.
    QCoro::Task<> refreshOnActivation();
    QCoro::Task<> resyncAfterReconnect();
    QCoro::Task<> reloadAfterRemoteChange(QDateTime changedAt);
    QCoro::Task<> syncAfterWake();

Q_SIGNALS:
    void statisticsStateChanged();
    /// The published history or the revision it is in step with changed.
    void historyChanged();

private:
    /// The dictionary, the offline usage and then the history; false once the run is left
    /// behind (the policy gone or the account changed).
    QCoro::Task<bool> syncAll(QUuid revision);

    vesko::DictationHistoryService &m_history;
    TypedSettings &m_defaults;
    Clock &m_clock;
    Steps m_steps;
    bool m_hasLoadedStats = false;
    bool m_statsLoadFailed = false;
    std::optional<QUuid> m_syncedRevision;
    QDateTime m_lastSyncAt;
};

} // namespace vesko
