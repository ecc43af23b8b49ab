#pragma once
// @brief The layout of the account archive: from one snapshot and the conversation audio
// inventory, the ordered entries that StreamingZIP writes.
//
// Order: notes.json, notes.csv, people.json, folders.json, the note recordings
// ("audio/notes/<id>.wav"), then per conversation "conversations/<id>/" with conversation.json,
// dialogue.md, summary.md (when summarised) and its audio ("audio.wav" or "audio/part-<n>.<ext>"),
// then manifest.json and README.txt. Every JSON file is pretty printed with sorted keys, " : "
// and "\/", dates as seconds since 2001. Audio is only located, never read: the writer streams
// it. The builder touches the file system (folder listing, modification dates), so it runs off
// the main thread.
//
//   auto entries = AccountArchiveBuilder::build(snapshot, inventory.items, owner, false, true);
//   StreamingZIP::write(entries, path, progress, stop);

#include "streamingzip.h"

#include <conversations/records/conversationaudioinventory.h>
#include <conversations/records/conversationdirectory.h>
#include <conversations/records/conversationrecord.h>
#include <shared/recordcoding.h>
#include <shared/transcriptsnapshot.h>
#include <support/jsoncoding.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vesko::archive {

/// What one archive holds, and the service's reply to the snapshot request (all four keys
/// required).
struct AccountArchiveSnapshot {
    QString createdAt;
    std::vector<SharedTranscriptSnapshot> notes;
    QList<ConversationRecord> conversations;
    ConversationDirectory directory;

    /// Throws json::DecodeError for a missing key or a value of the wrong type.
    static AccountArchiveSnapshot decodeJson(const json::Json &value);
    static AccountArchiveSnapshot decodeBytes(const QByteArray &bytes);
    /// The service client's reader of the reply body.
    static AccountArchiveSnapshot decode(const coding::ObjectReader &in) { return decodeJson(in.json()); }
};

/// A failure of the file system while the entries are located (listing, dates, a link where
/// the owner's recordings folder should be).
class ArchiveFileError : public std::runtime_error {
public:
    explicit ArchiveFileError(QString path) : std::runtime_error("archive file failure"), m_path(std::move(path)) {}
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

namespace AccountArchiveBuilder {

struct AudioEntry {
    QString id;
    QString title;
    /// "included" or "unavailable_on_device".
    QString audio;
    QStringList files;
};

struct Manifest {
    int formatVersion = 1;
    QString createdAt;
    QString source = QStringLiteral("device");
    qint64 notes = 0;
    QList<AudioEntry> conversations;
    QStringList noteAudio;
    qint64 audioFiles = 0;
    bool accountSnapshotIncluded = false;
    bool privateRecordsIncluded = false;
    bool restoreSupported = false;

    json::Json toJson() const;
};

/// The fixed README.txt.
QString readme();

/// The JSON text of every archive file: sorted keys, pretty, "\/".
QByteArray archiveJson(const json::Json &value);

/// The entries, in archive order. Throws CancelledError for a conversation of another owner,
/// ConversationError for a conversation id that is no UUID, ArchiveFileError for a failure
/// of the file system, ConversationEncodingError for a value JSON cannot hold.
/// `recordingsRoot` (absent: RecordingStore's) is where the owners' recording folders live.
std::vector<StreamingZIP::Entry> build(const AccountArchiveSnapshot &snapshot, const QList<ConversationAudioInventory::Item> &audio,
                                       const QString &owner, bool privateRecordsIncluded, bool accountSnapshotIncluded,
                                       const std::optional<QString> &recordingsRoot = std::nullopt);

/// The folders that may hold the owner's dictation recordings: the entries of the recordings
/// root named as the owner's UUID in any letter case. A link there throws ArchiveFileError;
/// an owner that is no UUID, or no recordings folder, gives none.
QStringList noteAudioDirectories(const QString &owner, const std::optional<QString> &recordingsRoot = std::nullopt);

} // namespace AccountArchiveBuilder

} // namespace vesko::archive
