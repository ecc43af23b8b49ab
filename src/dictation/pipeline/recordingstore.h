#pragma once
// @brief Dictation audio on disk and the one form in which it is stored, recognised and sent.
//
// The canonical WAV (16 kHz, mono, 16-bit PCM behind a 44-byte header) is laid out in
// support/wavformat.h.
//
// Folders: "<Application Support>/Vesko/Recordings/<owner>/" holds "<dictation id>.wav" files
// and the drafts folder "PendingCloud". Every identifier that names a file must parse as a
// UUID and is written in lower case; the upper-case name of an older recording is still found
// for playback and removal. Lookups that cannot resolve a folder give none or 0, never an
// error. Thread-safe: the operations share only the file system and the App Group suite.
//
//   if (!RecordingStore::isCanonicalWAV(bytes))
//       bytes = RecordingStore::convertToWAV(path).value_or(QByteArray());
#include "settingrules.h"
#include "cancellation.h"

#include <service/cloudupload.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vesko {

class TypedSettings;

class RecordingStore {
public:
    RecordingStore() = delete;

    /// The pipeline could not keep the audio it was asked to keep.
    class LocalSaveError : public std::exception {
    public:
        /// "Не удалось сохранить аудио на устройстве. Исходная запись сохранена для повтора."
        static QString description();
        const char *what() const noexcept override;
    };

    /// The period's rule is the settings' own (settingrules.h).
    using RetentionDays = ::vesko::RetentionDays;

    // --- folders and the current account ----------------------------------------------------

    /// "<Application Support>/Vesko/Recordings"; not created.
    static QString recordingsRoot();
    /// The owner's folder, created 0700; none for an absent or non-UUID owner or when it
    /// cannot be created. The folder name is the owner's lower-case UUID.
    static std::optional<QString> recordingsDirectory(const std::optional<QString> &owner);
    /// "Vesko.currentUserId" of the App Group suite (the application settings when the suite
    /// cannot be opened); empty counts as none.
    static std::optional<QString> currentUserID();
    static void setCurrentUserID(const std::optional<QString> &identifier);

    // --- recordings -------------------------------------------------------------------------

    /// The current account's folder / lower-case id + ".wav"; none without account, folder or
    /// for a non-UUID id.
    static std::optional<QString> recordingURL(const QString &dictationID);
    /// An existing recording under the lower- or upper-case name, or none.
    static std::optional<QString> audioURL(const QString &dictationID);
    /// Writes the bytes atomically (0600); with `excludeFromBackup` the file is also marked.
    /// None on any failure (nothing left behind when exclusion was asked for).
    static std::optional<QString> saveRecording(const QByteArray &wav, const QString &dictationID,
                                                const std::optional<QString> &owner, bool excludeFromBackup);
    /// Removes both name forms; a non-UUID id or owner does nothing; throws FileSystemError.
    static void removeRecording(const QString &dictationID, const QString &owner);
    /// Every top-level "*.wav" of the current account that no capture or player leases.
    static int removeAllRecordings();
    /// The whole owner folder, drafts included; throws FileSystemError.
    static void removeOwnerRecordings(const QString &owner);
    /// Every top-level file of the current account's folder (not descending).
    static qint64 totalRecordingBytes();
    /// "—", "N КБ", "N.N МБ", "N.N ГБ" (binary units, no locale).
    static QString formattedByteCount(qint64 bytes);

    // --- the canonical WAV ------------------------------------------------------------------

    static bool isCanonicalWAV(const QByteArray &bytes);
    /// Header + samples; throws std::length_error when the sizes do not fit 32 bits.
    static QByteArray wavHeader(const std::vector<std::int16_t> &samples, std::uint32_t sampleRate = 16000);
    static QByteArray wavHeader(const std::int16_t *samples, std::size_t count, std::uint32_t sampleRate = 16000);
    /// Any audio file FFmpeg reads, as canonical WAV (mono mix, 16 kHz through libsoxr); none
    /// on any failure, on cancellation and for a file without audio frames.
    static std::optional<QByteArray> convertToWAV(const QString &path, CancellationToken token = {});

    // --- upload audio -----------------------------------------------------------------------

    /// FLAC when allowed, at least 64,000 bytes and worth it; the WAV up to 20,000,000 bytes;
    /// otherwise AAC in MP4. Throws FileStoreError fileReadCorruptFile for a non-canonical
    /// input, CancelledError, fileWriteUnknown for an unusable AAC result.
    static UploadAudio uploadAudio(const QByteArray &wav, bool flacAllowed, CancellationToken token = {});
    /// The FLAC encoder uploadAudio() calls (replaceable for tests).
    using FlacEncoder = std::function<std::optional<QByteArray>(const QByteArray &, CancellationToken)>;
    static UploadAudio uploadAudio(const QByteArray &wav, bool flacAllowed, const FlacEncoder &flac, CancellationToken token);
    /// AAC-LC 32 kbit/s, 16 kHz mono, in an MP4 (".m4a") container.
    static void encodeAAC(const QString &source, const QString &destination, CancellationToken token = {});

    // --- retention --------------------------------------------------------------------------

    /// Saved recordings of every account older than the period; returns how many went.
    static int purgeExpiredRecordings(RetentionDays days, const QDateTime &now = QDateTime::currentDateTimeUtc());
    /// Stale (older than 24 h) "vesko-flow-*", "vesko-upload-<UUID>" and "vesko-anon-*.wav"
    /// items of the private temporary folder.
    static void purgeStaleTemporaryAudio(const QDateTime &now);
};

/// The upload helpers of the service client, backed by the recording store.
class RecordingUploadAudioPreparer : public UploadAudioPreparer {
public:
    bool isCanonicalWAV(const QByteArray &bytes) const override;
    std::optional<QByteArray> convertToWAV(const QString &path) const override;
    UploadAudio uploadAudio(const QByteArray &wav, bool flacAllowed) const override;
    QString providerLanguage(const QString &language, const std::optional<QString> &provider) const override;
};

} // namespace vesko
