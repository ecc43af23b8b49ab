#pragma once
// @brief The one store of conversations on disk.
//
// Tree (root: "$XDG_DATA_HOME/Vesko/Conversations/v1" unless given):
//
//   <root>/<owner>/directory.json                 ConversationDirectory
//   <root>/<owner>/sync.json                      the sync engine's state, stored as given
//   <root>/<owner>/<conversation>/conversation.json   ConversationRecord
//   <root>/<owner>/<conversation>/sync-base.json       the copy last agreed with the service
//   <root>/<owner>/<conversation>/audio-retention-start.json  a bare number (seconds since 2001)
//   <root>/<owner>/<conversation>/capture-events.jsonl, output.json, chunk files, audio.wav,
//                                                 mic.wav, call.wav (written by others)
//
// Owners and conversations are UUIDs in any letter case, named on disk by their lower-case
// text; a text that is not a UUID fails with conversationError("Некорректный идентификатор
// разговора") and touches nothing. Folders are 0700 and files 0600; the root is excluded
// from backups (best effort); links are never followed: a link in place of a folder or file
// is skipped when reading and refused when writing. JSON is written whole and atomically; a
// non-finite number is an encoding error (ConversationEncodingError) and nothing is written.
//
// Every operation runs on the library's own serial executor, one at a time in order of
// arrival; callers await them and resume on their own thread. The library keeps no record in
// memory. `delete` and `removeOwner` are final for the process: later saves into a deleted
// conversation or for a removed owner are skipped and reported as success, so work that was
// still running cannot bring the folder back.
//
// Records: `save` skips a stale copy (stored revision greater than the given one). `loadAll`
// returns the owner's records newest first, with their turns regrouped; a record left
// recording or processing comes back failed with "Обработка была прервана. Сохранённое аудио
// можно обработать повторно" and one revision more, and is saved so; if that save fails the
// record is still returned failed (and the failure logged). One bad folder never fails a load.
//
// Audio (the Part of retention): the inventory lists the conversations that still hold audio
// files (seven extensions), with their size and the moment their retention period starts;
// `removeAudio` deletes the audio files of chosen ready or failed conversations, one file at a
// time under the lease registry's lock, leaving every leased file. A broken conversation folder
// is skipped (and logged) by both, and reported with the result.
//
//   ConversationLibrary library;                       // the default root
//   co_await library.save(record);
//   const auto records = co_await library.loadAll(ownerID);
//
// @note The object must outlive every operation started on it.

#include "conversationaudioinventory.h"
#include "conversationdirectory.h"
#include "conversationrecord.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <set>

namespace vesko {
class Clock;
class SerialExecutor;

class ConversationLibrary {
public:
    /// `root` absent: the default root (not created here). `clock` absent: the system clock.
    explicit ConversationLibrary(std::optional<QString> root = std::nullopt, Clock *clock = nullptr);
    ~ConversationLibrary();
    ConversationLibrary(const ConversationLibrary &) = delete;
    ConversationLibrary &operator=(const ConversationLibrary &) = delete;

    static QString defaultRoot();
    const QString &root() const { return m_root; }

    static QString invalidIdentifierMessage() { return QStringLiteral("Некорректный идентификатор разговора"); }
    static QString interruptedMessage()
    {
        return QStringLiteral("Обработка была прервана. Сохранённое аудио можно обработать повторно");
    }

    // --- records, directory, sync state ---------------------------------------------------
    /// root/<owner>/<conversation>, neither created nor tested.
    QCoro::Task<QString> folderURL(QString owner, QString id);
    QCoro::Task<> save(ConversationRecord record);
    QCoro::Task<QList<ConversationRecord>> loadAll(QString owner);
    /// Empty without "directory.json"; a corrupt file is an error.
    QCoro::Task<ConversationDirectory> loadDirectory(QString owner);
    QCoro::Task<> saveDirectory(ConversationDirectory directory, QString owner);
    /// A "wav", "caf" or "m4a" file directly in the folder; false on any failure.
    QCoro::Task<bool> hasAudio(QString owner, QString id);
    /// The given ids (as given) whose folders hold no such file.
    QCoro::Task<QSet<QString>> idsWithoutAudio(QString owner, QStringList ids);
    /// The sync engine's state as stored; absent without "sync.json".
    QCoro::Task<std::optional<nlohmann::json>> loadSyncState(QString owner);
    QCoro::Task<> saveSyncState(nlohmann::json state, QString owner);
    /// Absent record: removes "sync-base.json". A record is written only into an existing
    /// folder of a live conversation.
    QCoro::Task<> saveSyncBase(std::optional<ConversationRecord> record, QString owner, QString id);
    /// The conversation folder with everything in it ("delete"); remembered for the process.
    QCoro::Task<> deleteConversation(QString owner, QString id);
    /// The owner's whole folder; remembered for the process.
    QCoro::Task<> removeOwner(QString owner);

    // --- audio ----------------------------------------------------------------------------
    QCoro::Task<ConversationAudioInventory> audioInventory(QString owner);
    /// A lease on the owner's whole folder in AudioFileLeases; the holder releases it.
    QCoro::Task<QUuid> leaseOwnerAudio(QString owner);
    /// Writes "audio-retention-start.json" with now, unless it exists; the folder must exist.
    QCoro::Task<> markAudioRetentionStart(QString owner, QString id);
    /// Deletes the audio files of `clear` except those in `skip` (lower-case ids).
    QCoro::Task<ConversationAudioRemoval> removeAudio(QString owner, QSet<QString> clear, QSet<QString> skip);

private:
    struct Files;
    template<typename F>
    auto perform(F work) -> QCoro::Task<std::invoke_result_t<F>>;

    QString m_root;
    std::unique_ptr<Files> m_files; // touched only on the executor
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace vesko
