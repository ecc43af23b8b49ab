#pragma once
// @brief Keeps one account's transcript store in step with the service's sync endpoints.
//
// A run pushes pending deletions, then pending trash moves (at most 100 of each, canonical
// UUID ids only), then pulls: the change pages since the stored sync token ("s8:<n>"), or a
// full snapshot when there is no usable token. A complete snapshot (every page authoritative,
// protocol 8, with a checkpoint) removes the records the service no longer has and stores its
// checkpoint; the token moves only at the end of a successful pull.
//
// invalidate() starts a new generation: a run of the old one stops at its next check with
// CancelledError and writes nothing after that point.
//
// @note Used from one thread (the manager's); its state needs no lock because nothing of it
// changes between a test and the set that follows it.

#include "transcriptsyncservice.h"

#include "store/transcriptdatabase.h"

#include "async.h"
#include "cancellation.h"
#include "diagnosticlogger.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;

/// Where the sync token lives: the manager's user defaults.
struct TranscriptSyncPreferences {
    TypedSettings *defaults = nullptr;
};

class TranscriptSyncEngine {
public:
    struct RunSummary {
        qint64 upserted = 0;
        qint64 removed = 0;
        bool skipped = false;
        bool operator==(const RunSummary &) const = default;
    };
    using FirstPageCallback = std::function<QCoro::Task<>()>;

    static constexpr qint64 pageSize = 200;
    static constexpr int pushBatch = 100;
    static constexpr int maxChangePages = 500;
    static constexpr int maxSnapshotPages = 5000;
    static constexpr qint64 protocolVersion = 8;

    TranscriptSyncEngine(TranscriptDatabase &db, TranscriptSyncPreferences preferences, DiagnosticLogger *logger = nullptr);

    const QString &syncTokenKey() const { return m_syncTokenKey; }
    QUuid generation() const { return m_generation; }
    bool isSyncing() const { return m_isSyncing; }
    /// Ends when no run is in progress (at once when none is).
    QCoro::Task<> untilIdle();

    QCoro::Task<RunSummary> sync(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                 FirstPageCallback onFirstSnapshotPage = {}, CancellationToken cancel = {});
    /// Like sync(), but a run already going does not skip this one: it runs once that run is
    /// over, since that run's pages may predate what this one is for (a reconnect, an activation).
    QCoro::Task<RunSummary> syncAfterRunning(TranscriptSyncService &client, QString baseURL, QString accessToken);
    QCoro::Task<RunSummary> pullSnapshot(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                         QUuid startGeneration, FirstPageCallback onFirstSnapshotPage,
                                         CancellationToken cancel = {});
    QCoro::Task<RunSummary> pullChanges(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                        QString syncToken, QUuid startGeneration, CancellationToken cancel = {});
    QCoro::Task<> pushTrashChanges(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                   CancellationToken cancel = {});
    QCoro::Task<> pushDeletions(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                CancellationToken cancel = {});
    void invalidate();

    /// The integer of a usable token ("s8:" and a non-negative 64-bit decimal), else nothing.
    static std::optional<qint64> tokenValue(const std::optional<QString> &token);

private:
    void checkGeneration(const QUuid &start) const;
    std::optional<QString> storedToken() const;
    void log(const QString &prefix, std::exception_ptr error);

    TranscriptDatabase &m_db;
    TranscriptSyncPreferences m_preferences;
    DiagnosticLogger *m_logger;
    QString m_syncTokenKey;
    QUuid m_generation;
    bool m_isSyncing = false;
    /// Set when the run in progress ends, whatever its way out.
    std::shared_ptr<AsyncEvent> m_runEnded;
    bool m_storeChecked = false;
};

} // namespace vesko
