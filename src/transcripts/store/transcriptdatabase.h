#pragma once
// @brief The per-account transcript store: one SQLite database on its own serial executor.
//
// Files: "<Application Support>/Vesko/TranscriptAccounts/<owner>/history.store" (or
// "<base>/<owner>/history.store"), in WAL mode with its "-wal" and "-shm" companions; the
// folder is 0700, the files 0600. The schema version "1.0.0" and the configuration name
// "VeskoTranscripts-<owner>" are recorded in the table VeskoStoreMetadata.
//
// Opening is synchronous and throws TranscriptStoreError; a file that is not a transcript
// store of this schema is refused without being written (moveAsideDamagedStore() makes room
// for a fresh one). Every other operation is a coroutine that runs on the store's executor as
// one transaction: it commits at its end or rolls back on any error, so a failed call leaves
// the store as it was. Values are always bound, never joined into SQL text. Results are value
// snapshots; records never leave the executor.
//
// Visible transcript: status is not "deleted" and archivedAt is absent. The history order is
// (timestampKey(createdAt), id) descending under standardCompare(), and the keyset filters of
// transcriptsPage() use that same order, so paging neither repeats nor skips a row.
//
//   auto db = TranscriptDatabase::open(userId);
//   co_await db->recordLocalDictation(snapshot);
//   auto page = co_await db->transcripts(0, 20);
//
// @note The object must outlive every operation started on it.

#include "localrecords.h"
#include "sqlite.h"
#include "transcriptaudiofiles.h"

#include "cancellation.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class Clock;
class SerialExecutor;

struct PendingTrashChange {
    QString id;
    bool archived = false;
    bool operator==(const PendingTrashChange &) const = default;
};

struct TranscriptDatabaseOptions {
    /// Removes the files of deleted dictations; the default works under Application Support.
    std::shared_ptr<TranscriptAudioFiles> audioFiles;
    /// Source of the times the store writes; the system clock when absent.
    Clock *clock = nullptr;
};

class TranscriptDatabase {
public:
    using Options = TranscriptDatabaseOptions;

    static std::unique_ptr<TranscriptDatabase> open(const QString &ownerUserID,
                                                    const std::optional<QString> &baseDirectory = std::nullopt,
                                                    Options options = {});
    ~TranscriptDatabase();
    TranscriptDatabase(const TranscriptDatabase &) = delete;
    TranscriptDatabase &operator=(const TranscriptDatabase &) = delete;

    /// The store folder of a canonical account id, without creating it.
    static QString storeDirectory(const QString &ownerUserID, const std::optional<QString> &baseDirectory = std::nullopt);
    static QString storeFileName() { return QStringLiteral("history.store"); }
    /// Renames "history.store" and its companions to "history.store.damaged-<time>" so that the
    /// next opening starts an empty store. Returns the new name of the main file, or nothing
    /// when there was no file. Throws TranscriptStoreError (fileSystem) when a rename fails.
    static std::optional<QString> moveAsideDamagedStore(const QString &ownerUserID,
                                                        const std::optional<QString> &baseDirectory = std::nullopt);
    /// The opening failed because the file is no store of this schema (cut short, overwritten,
    /// foreign), not because it could not be reached or was busy.
    static bool isDamagedStore(const TranscriptStoreError &error);

    const QString &ownerUserID() const { return m_owner; }
    QString storePath() const { return m_path; }
    bool hasReconciledFullSync() const { return m_hasReconciledFullSync.load(); }

    // --- server merge and history -------------------------------------------------------------
    QCoro::Task<> mergeRemoteItems(std::vector<SharedTranscriptSnapshot> items);
    QCoro::Task<> seedIfEmpty(std::vector<SharedTranscriptSnapshot> items);
    QCoro::Task<QSet<QString>> syncedTranscriptIDs();
    QCoro::Task<qint64> reconcileAuthoritativeSnapshot(QSet<QString> localIDs, QSet<QString> serverIDs);
    QCoro::Task<bool> containsVisibleTranscript(QString id);
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> transcripts(qint64 offset, qint64 limit);
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> transcriptsPage(std::optional<QString> beforeCreatedAt,
                                                                       std::optional<QString> beforeID, qint64 limit);
    QCoro::Task<std::optional<SharedTranscriptSnapshot>> transcript(QString id);

    // --- search and statistics ----------------------------------------------------------------
    /// Pages of 100 through the visible history after `cursor`, until `limit` + 1 matches;
    /// cancellation is checked before every page, and other operations run between the short
    /// time slices in which pages are read. Throws CancelledError.
    QCoro::Task<TranscriptSearchPage> searchTranscripts(QString query, std::optional<SharedTranscriptSnapshot> cursor,
                                                        qint64 limit, CancellationToken cancel = {});
    QCoro::Task<qint64> visibleTranscriptCount();
    /// Words per local day ("yyyy-MM-dd") of the live transcripts of the last `days` days.
    QCoro::Task<std::map<QString, qint64>> dailyWordCounts(int days, QTimeZone zone = QTimeZone::systemTimeZone());
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> deviceOnlyTranscripts();

    // --- pending changes ----------------------------------------------------------------------
    QCoro::Task<> markPermanentlyDeleted(QString id);
    QCoro::Task<> markDeleted(QString id);
    QCoro::Task<std::vector<QString>> pendingDeletionIDs();
    QCoro::Task<> markDeletionSynced(QString id);
    QCoro::Task<> purgePendingAudio();
    QCoro::Task<bool> setArchived(QString id, bool archived, QDateTime at);
    QCoro::Task<std::vector<PendingTrashChange>> pendingTrashChanges();
    QCoro::Task<> completeTrashChange(QString id, bool archived, std::optional<QString> archivedAt);
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> archivedTranscripts();
    QCoro::Task<std::vector<QString>> expiredTrashIDs(QDateTime now);
    QCoro::Task<std::vector<QString>> purgeDeviceOnlyTranscripts(QDateTime cutoff);

    // --- local dictations ---------------------------------------------------------------------
    QCoro::Task<> replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider, QString model);
    QCoro::Task<> recordLocalDictation(SharedTranscriptSnapshot snapshot);
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> pendingUploads();
    QCoro::Task<std::vector<LocalDictationUsageSnapshot>> usageSnapshots();
    QCoro::Task<bool> hasPendingOfflineWork(bool includeUploads);
    QCoro::Task<> markUsageReported(std::vector<QString> ids);
    /// Items the service would refuse (outside the offline limits): they stay in the store but
    /// leave the queue of the report (`uploads` false) or of the upload; usageSnapshots(),
    /// pendingUploads() and hasPendingOfflineWork() no longer count them.
    QCoro::Task<> markOfflineRejected(std::vector<QString> ids, bool uploads);
    QCoro::Task<> markUploaded(std::vector<QString> ids);
    QCoro::Task<bool> addStylization(QString id, QString transcriptId, QString style, QString text);

private:
    TranscriptDatabase(QString owner, QString path, Options options);
    void openConnection();
    void createSchema();
    void repairStore();

    template<typename F>
    auto perform(F work) -> QCoro::Task<std::invoke_result_t<F>>;

    // Executor-side helpers; each runs inside the caller's transaction.
    std::vector<LocalTranscript> fetchTranscripts(sqlite::Statement &statement);
    std::optional<LocalTranscript> firstTranscriptWithId(const QString &id);
    void insertTranscript(LocalTranscript &record);
    void updateTranscript(const LocalTranscript &record);
    void tombstone(LocalTranscript &record);
    std::vector<SharedTranscriptSnapshot> snapshotsWithStylizations(const std::vector<LocalTranscript> &records);
    std::vector<LocalTranscript> historyPage(const std::optional<QString> &beforeKey, const std::optional<QString> &beforeID,
                                             qint64 limit);
    void mergeItems(const std::vector<SharedTranscriptSnapshot> &items);
    void purgePendingAudioNow();
    void purgePendingAudioIgnoringErrors();
    void insertUsage(const LocalDictationUsage &usage);
    void deleteUsage(const QString &id);
    /// In one transaction: the items' usage is reported and dropped, and when `uploaded` the
    /// items no longer wait for the upload.
    void acknowledgeOffline(const std::vector<QString> &ids, bool uploaded);
    QString now() const;

    struct SearchStep;
    struct SearchSlice;
    SearchStep searchStep(const QString &query, const std::optional<QString> &beforeKey,
                          const std::optional<QString> &beforeID, qint64 wanted);

    QString m_owner;
    QString m_path;
    Options m_options;
    std::atomic<bool> m_hasReconciledFullSync{false};
    std::unique_ptr<sqlite::Connection> m_db;
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace vesko
