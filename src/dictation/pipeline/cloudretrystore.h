#pragma once
// @brief The per-account drafts of recorded dictations: one JSON record and one canonical
// WAV per request, kept until the dictation's text has been delivered.
//
// Folder: "<recordings>/<owner>/PendingCloud/" (or "<root>/<owner>/PendingCloud/"), excluded
// from backups (best effort). Files, named by the request's lower-case UUID:
//
//   <id>.json              the Draft (compact JSON, keys = field names)
//   <id>.wav               the recording (canonical WAV)
//   Resolved/<id>.resolved empty marker: the request is finished and never read again
//
// JSON rules: dates are seconds since 2001-01-01T00:00:00Z; the writing snapshot is Base64;
// absent optionals are left out (null reads as absent); a member of the wrong type makes the
// record unreadable; unknown members are ignored and gone after the next rewrite. Every
// writer goes through Draft::encodeJSON()/decodeJSON(), and every rewrite replaces the file
// atomically, so a reader sees the old or the new record, never a partial one.
//
// Locking: one process-wide lock, owned by this store. Every read-modify-write below takes it
// for its own read and write (callers never take it; it is not re-entrant); compareAndSet()
// and storeTranslation() give other writers the same guarantee for their own changes.
// Reads and resolve() take no lock: the marker written first by resolve() makes every later
// locked operation fail, so a resolution cannot be undone.
//
//   CloudRetryStore store(ownerID);
//   store.writeNewDraft(draft, wavBytes);                 // the recording flow
//   auto updated = store.beginRecognitionAttempt(id, QStringLiteral("gigaamCoreML"), model, {});
#include "recognitionroute.h"
#include "translationtypes.h"

#include <shared/flowrecords.h>
#include <shared/transcriptsnapshot.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vesko {

class CloudRetryStore {
public:
    struct RecognitionAttempt {
        QString id;
        std::optional<QString> engine; ///< absent: a cloud attempt
        std::optional<QString> model;
        QDateTime startedAt;
        QString outcome; ///< "running" or "failed"
        std::optional<RecognitionRouteReason> cloudReason;
        bool isCloud() const { return !engine.has_value(); }
        VESKO_CODED_RECORD(RecognitionAttempt)
    };

    struct Draft {
        std::optional<bool> deviceOnly;
        std::optional<bool> macOutputStyleConfigured;
        std::optional<QString> outputStyle;
        std::optional<QString> outputStyleRequestID;
        std::optional<QByteArray> macWritingSnapshot;
        std::optional<bool> macAutomaticRetryPending;
        std::optional<QString> outputLanguage;
        std::optional<QString> outputSourceText;
        std::optional<std::vector<QString>> contextBias;
        QString requestID;
        QString ownerID;
        QString language;
        QDateTime createdAt;
        std::optional<QString> transcriptionProvider;
        std::optional<QString> transcriptionModel;
        std::optional<qint64> durationMs;
        std::optional<QString> recognitionEngine;
        std::optional<QString> recognitionPolicy;
        std::optional<QString> recognitionAttemptID;
        std::optional<std::vector<RecognitionAttempt>> recognitionAttempts;
        std::optional<QString> automaticCloudProvider;
        std::optional<QString> automaticCloudModel;
        std::optional<SharedTranscriptSnapshot> recognizedTranscript;
        std::optional<QString> translationTarget;
        std::optional<QString> translationRequestID;
        std::optional<QString> translationResult;
        std::optional<pipeline::TranslationEvidence> translationEvidence;
        std::optional<LocalModelPreparation> modelPreparation;

        /// `deviceOnly` when present, else the device-only rule of engine and policy.
        bool isDeviceOnly() const;
        /// The last attempt, or nothing.
        const RecognitionAttempt *lastAttempt() const;

        /// The one codec of the format. decodeJSON throws json::DecodeError.
        QByteArray encodeJSON() const;
        static Draft decodeJSON(const QByteArray &bytes);

        VESKO_CODED_RECORD(Draft)
    };

    struct TranslationInput {
        QString text;
        QString requestID;
        std::optional<QString> cached;
        std::optional<pipeline::TranslationEvidence> evidence;
    };

    static constexpr qint64 maximumWritingSnapshotBytes = 1'048'576;

    /// Throws FileStoreError fileReadInvalidFileName (owner not a UUID), fileNoSuchFile (no
    /// recordings folder) or FileSystemError (the folder cannot be created).
    explicit CloudRetryStore(const QString &ownerID, const std::optional<QString> &root = std::nullopt);

    const QString &ownerID() const { return m_owner; }
    const QString &directory() const { return m_directory; }

    /// The process-wide lock of every draft's read-modify-write.
    static std::mutex &lock();

    /// <directory>/<lower-case id>.<extension>; throws fileReadInvalidFileName.
    QString fileURL(const QString &requestID, const QString &extension) const;
    /// Throws fileWriteNoPermission (resolved), the read or decode error, or
    /// fileReadNoPermission when the record's owner or id does not match its place.
    Draft draft(const QString &requestID) const;
    /// Every readable, unresolved draft with its WAV, oldest first; the files a cut-short
    /// resolve() left are removed on the way. Throws when the folder cannot be listed.
    std::vector<Draft> drafts() const;

    /// A draft file that is present but cannot be used.
    struct DamagedDraft {
        QString path;
        QString reason;
    };
    /// JSON files that drafts() skips (undecodable, another owner, misnamed, no WAV), so the
    /// interface can report them and offer their deletion instead of hiding them.
    std::vector<DamagedDraft> damagedDrafts() const;
    /// Deletes the files of a damaged draft (the path must be inside this store's folder).
    void removeDamagedDraft(const QString &path) const;
    /// The ids of the drafts whose record cannot be read while their recording is there (the
    /// file named by a lower-case UUID): their audio can still become a dictation.
    std::vector<QString> unreadableRecords() const;
    /// Puts the unreadable record of `draft` aside ("Damaged/<id>.json") and writes `draft`
    /// over the recording that is already there.
    void replaceUnreadableRecord(const Draft &draft) const;

    /// The creator's protocol: the WAV first (an existing one must be byte-identical, else
    /// fileWriteFileExists), then the JSON only when it does not exist yet. The draft's owner
    /// must be this store's and its id a UUID; a device-only draft with a cloud style or an
    /// output language is refused with DictationPrivacyError.
    void writeNewDraft(const Draft &draft, const QByteArray &wav) const;

    void update(const QByteArray &writingSnapshot, const QString &requestID) const;
    void setAutomaticRetryPending(bool pending, const QString &requestID) const;
    void configureOutputStyle(const std::optional<QString> &style, const QString &requestID) const;
    Draft beginRecognitionAttempt(const QString &requestID, const std::optional<QString> &engine,
                                  const std::optional<QString> &model, const std::optional<RecognitionRouteReason> &cloudReason) const;
    void markRecognitionAttemptFailed(const QString &requestID, const QString &attemptID) const;
    void storeRecognizedTranscript(const QString &requestID, const SharedTranscriptSnapshot &transcript) const;
    TranslationInput prepareTranslation(const QString &requestID, const QString &sourceText, const QString &target) const;
    /// Stores the translation only while the draft's translationRequestID is still
    /// `translationRequestID`; otherwise fileWriteNoPermission and nothing is stored.
    void storeTranslation(const QString &requestID, const QString &translationRequestID, const QString &text,
                          const std::optional<pipeline::TranslationEvidence> &evidence) const;
    /// Replaces the stored draft with `desired` when it still equals `expected`; false (and
    /// nothing written) when another writer got there first. requestID and ownerID cannot
    /// change (fileWriteNoPermission).
    bool compareAndSet(const QString &requestID, const Draft &expected, const Draft &desired) const;

    void resolve(const QString &requestID) const;
    bool isResolved(const QString &requestID) const;

private:
    std::optional<Draft> loadDraft(const QString &path, QString *reason) const;
    void write(const Draft &draft) const;
    QString resolvedMarker(const QString &requestID) const;
    /// Removes what resolve() left of `name` (a file's base name) when its marker exists.
    void finishResolution(const QString &name) const;

    QString m_owner;
    QString m_directory;
};

} // namespace vesko
