#pragma once
// @brief The dictation history manager as the application model uses it.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <shared/transcriptsnapshot.h>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {
class TranscriptManager;
struct TranscriptStatistics;
}

namespace vesko {

/// Dictation history manager (transcript history area).
class DictationHistoryService {
public:
    virtual ~DictationHistoryService() = default;
    virtual void activateAccount(std::optional<QString> accountID) = 0;
    virtual std::optional<QString> activeAccountID() const = 0;
    virtual std::optional<QUuid> accountRevision() const = 0;
    virtual bool hasLoadedHistoryForAccount() const = 0;
    virtual void startRealtimeSync() = 0;
    virtual void stopRealtimeSync() = 0;

    // Note actions.
    /// Moves the note to the trash; throws CancelledError after an account change.
    virtual QCoro::Task<> moveToTrash(QString noteID) = 0;
    /// Removes the note for good, on this computer and then in the service (no trash); none here.
    virtual QCoro::Task<> deleteForGood(QString noteID)
    {
        (void)noteID;
        co_return;
    }
    // Keeping the history and the statistics current.
    /// The revision while the active account is the signed-in one and a token is held.
    virtual std::optional<QUuid> currentAccountRevision() const = 0;
    virtual bool isCurrentAccountRevision(const QUuid &revision) const = 0;
    /// The manager's account chose device-only recognition (read from the manager's defaults).
    virtual bool isDeviceOnly() const = 0;
    virtual bool hasLocalStore() const = 0;
    virtual bool hasSyncEngine() const = 0;
    virtual const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const = 0;
    /// Rows of the account's store from the first; throws on a store failure.
    virtual QCoro::Task<std::vector<SharedTranscriptSnapshot>> localTranscripts(qint64 limit) = 0;
    /// Replaces the published history (a new history revision) and its "more" flag.
    virtual void publishHistory(const std::vector<SharedTranscriptSnapshot> &rows, bool hasMore) = 0;
    virtual void setNextTranscriptsCursor(std::optional<QString> cursor) = 0;
    virtual QCoro::Task<> refreshTranscriptHistory() = 0;
    virtual QCoro::Task<> loadMoreTranscripts() = 0;
    virtual QCoro::Task<> reportOfflineUsage() = 0;
    virtual bool hasLoadedServerStats() const = 0;
    virtual bool restoreCachedStats() = 0;
    /// The best figures without the service: the account's cached ones, else counted from
    /// the history at hand.
    virtual void showLocalStatistics() {}
    /// False when the request failed.
    virtual QCoro::Task<bool> requestStats(std::optional<QDateTime> since) = 0;
    virtual QCoro::Task<> syncAndReportChange() = 0;
    /// One run of the account's sync engine; true when another run was in progress and this
    /// one did nothing. Throws when the run failed.
    virtual QCoro::Task<bool> syncOnce(QString baseURL, QString token) = 0;
    /// Called after a realtime change was synchronised, with the time its handling began.
    virtual void setOnRemoteChange(std::function<QCoro::Task<>(QDateTime)> handler) = 0;
    /// The history itself, for the notes workspace and the trash; none where it is not one.
    virtual TranscriptManager *historyManager() { return nullptr; }

    // What the statistics page reads.
    virtual const TranscriptStatistics &statistics() const = 0;
    /// Renewed whenever the loaded history changes.
    virtual QUuid historyRevision() const = 0;
    /// A statistics request is running.
    virtual bool isLoadingStats() const = 0;
    /// Called after the statistics, the history revision or the loading flag changed.
    virtual void setOnStatisticsChange(std::function<void()> handler) = 0;
    /// Called when the account's damaged store was moved aside (to the name given) and an
    /// empty one opened in its place.
    virtual void setOnStoreMovedAside(std::function<void(const QString &)> handler) = 0;
};

} // namespace vesko
