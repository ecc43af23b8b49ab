#pragma once
// The crash-safe journal of one dictation's audio, and its recovery at the next launch.
//
// Files, in <Application Support>/Vesko/Recordings/<owner>/CaptureRecovery/ (0700):
//   <request id>.wav   canonical 16 kHz mono 16-bit WAV; sizes 36/0 while open (0600)
//   <request id>.json  the manifest (0600), replaced atomically
//   <request id>.pcm   headerless PCM; only read and removed here
// Audio is appended block by block on the journal's own thread and made durable with an
// fsync at most once per second on a thread of its own: a busy disk that takes a second over
// an fsync must not hold back the blocks behind it, which a killed process would lose. A
// journal left by an earlier process becomes a draft of the cloud-retry store at launch.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vesko {

/// What journal recovery needs of the recording pipeline's cloud-retry store.
class CaptureRecoveryStore {
public:
    struct Draft {
        QString requestID;
        bool macOutputStyleConfigured = false;
        std::optional<QByteArray> macWritingSnapshot;
    };
    struct NewDraft {
        bool deviceOnly = false;
        QString requestID;
        QString ownerID;
        QString language;
        std::optional<QString> outputLanguage;
        QString recognitionEngine;
        std::optional<QString> recognitionPolicy;
        std::optional<std::int64_t> durationMs;
        QDateTime createdAt;
        /// Queued for the background retry rather than left for the user.
        bool automaticRetryPending = false;
    };
    virtual ~CaptureRecoveryStore() = default;
    virtual QString ownerID() const = 0;
    /// Every decodable draft, oldest first; throws when the folder cannot be listed.
    virtual std::vector<Draft> drafts() = 0;
    virtual bool isResolved(const QString &requestID) = 0;
    virtual void resolve(const QString &requestID) = 0;
    /// The store's file of a request with the extension "wav" or "json".
    virtual QString fileURL(const QString &requestID, const QString &extension) = 0;
    /// Writes a new draft's JSON atomically.
    virtual void createDraft(const NewDraft &draft) = 0;
    /// The store's process-wide lock, held around configureOutputStyle.
    virtual std::mutex &globalLock() = 0;
    virtual void configureOutputStyle(const QString &requestID, const std::optional<QString> &style) = 0;
    virtual void update(const QString &requestID, const QByteArray &writingSnapshot) = 0;
};

/// The neighbours recovery relies on; the application installs the real ones at start-up.
struct CaptureRecoveryServices {
    /// The owner's recordings folder, created when missing; none for a bad owner.
    std::function<std::optional<QString>(const QString &owner)> recordingsDirectory;
    /// Opens the owner's cloud-retry store (directory: the folder of an explicit store).
    std::function<std::unique_ptr<CaptureRecoveryStore>(const QString &owner, const std::optional<QString> &directory)>
        openStore;
    /// Whether a dictation with this engine and policy is device-only.
    std::function<bool(const std::optional<QString> &engine, const std::optional<QString> &policy)> isDeviceOnly;
    /// What a journal whose manifest was damaged is recovered with: the owner's dictation
    /// language and recognition engine of now. None: such a journal is not recovered.
    struct Choices {
        QString language;
        QString recognitionEngine;
    };
    std::function<std::optional<Choices>(const QString &owner)> choicesOfNow;

    static CaptureRecoveryServices &shared();
    /// <Application Support>/Vesko/Recordings/<owner>, 0700.
    static std::optional<QString> defaultRecordingsDirectory(const QString &owner);
    static bool defaultIsDeviceOnly(const std::optional<QString> &engine, const std::optional<QString> &policy);
};

class CaptureJournal {
public:
    struct Manifest {
        QString requestID;
        QString ownerID;
        QString launchID;
        QString language;
        std::optional<QString> outputLanguage;
        std::optional<QString> outputStyle;
        QString recognitionEngine;
        double createdAt = 0; // seconds since 2001-01-01 UTC
        std::int64_t limitSeconds = 1;
        std::optional<bool> interrupted;
        std::optional<QByteArray> writingSnapshot;

        QByteArray encode() const;
        /// None when a required key is missing or has the wrong type.
        static std::optional<Manifest> decode(const QByteArray &json);
    };

    /// Starts a journal; throws AudioNativeError (file error codes) or the file system's error.
    static std::shared_ptr<CaptureJournal> begin(const QString &ownerID, const QString &requestID,
                                                    const QString &language, const std::optional<QString> &outputLanguage,
                                                    const std::optional<QString> &outputStyle,
                                                    const QString &recognitionEngine, std::int64_t limitSeconds,
                                                    const std::optional<QByteArray> &writingSnapshot = std::nullopt,
                                                    const std::optional<QString> &directory = std::nullopt);
    ~CaptureJournal();

    /// Hands a block to the journal's thread; returns at once.
    void append(std::vector<std::int16_t> samples);
    /// Hands the manifest's new writing snapshot to the journal's thread; returns at once.
    /// Throws when it is too large or the journal no longer takes writes.
    void setWritingSnapshot(const QByteArray &snapshot);
    /// Seals the WAV; the sealed bytes when asked and at least 0.3 s were captured.
    std::optional<QByteArray> finish(bool markInterrupted, bool returnAudio);
    void discard();

    /// Called once, on the journal's thread, when a write or fsync fails. The audio of that
    /// block and of every later one is kept in memory and returned by finish.
    void setFailureHandler(std::function<void()> handler);
    bool hasFailed();

    const Manifest &manifest() const { return m_manifest; }
    QString audioURL() const { return m_audioURL; }
    QString metadataURL() const { return m_metadataURL; }

    static QString currentLaunchID();
    static QString journalDirectory(const QString &ownerLower, const std::optional<QString> &directory);
    static QByteArray headerForByteCount(std::uint32_t byteCount);
    static std::optional<QByteArray> readJournalAudio(const QString &folder, const QString &requestID,
                                                      std::int64_t limitSeconds);
    /// The journals left by interrupted runs become drafts: their number. A journal whose
    /// manifest is damaged is recovered with the owner's choices of now; one whose audio
    /// cannot be read goes to "Damaged/" beside the journals and counts in `unrecovered`.
    static int recoverAtLaunch(const QString &ownerID, const std::optional<QString> &directory = std::nullopt,
                               int *unrecovered = nullptr);
    static void resolveRecoverable(const QString &ownerID);

    /// Journals older than this that cannot be recovered are removed by recovery.
    static constexpr std::int64_t unrecoverableAgeSeconds = 7 * 24 * 3600;

private:
    CaptureJournal() = default;
    void run(std::function<void()> work);       // async on the journal thread
    void runSync(std::function<void()> work);   // waits
    void threadMain();
    void writeSamples(const std::vector<std::int16_t> &samples);
    void checkpointMain();
    /// Ends the checkpoint thread, after an fsync under way; on the journal thread, or once
    /// it has ended.
    void stopCheckpoints();
    void markFailed();
    std::optional<QByteArray> seal(bool markInterrupted, bool returnAudio);
    void removeFiles();

    Manifest m_manifest;
    QString m_audioURL;
    QString m_metadataURL;
    QString m_folder;

    std::mutex m_enqueueLock;
    bool m_accepting = true;

    // Journal thread only; the checkpoint thread fsyncs m_fd, which is closed after it ended.
    int m_fd = -1;
    std::int64_t m_written = 0;
    bool m_failed = false;
    bool m_discarded = false;
    QByteArray m_memory; // audio that could not reach the file
    std::function<void()> m_failureHandler;

    std::mutex m_queueLock;
    std::condition_variable m_queueCond;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;

    // The checkpoint thread: fsyncs what the journal thread wrote, at most once per second.
    std::mutex m_checkpointLock;
    std::condition_variable m_checkpointCond;
    bool m_unsynced = false;
    bool m_manifestUnsynced = false; // the first manifest and the folder's new names
    bool m_checkpointStopping = false;
    std::thread m_checkpointThread;
};

} // namespace vesko
