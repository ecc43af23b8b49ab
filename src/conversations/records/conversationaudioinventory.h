#pragma once
// @brief The stored conversation audio of an account, and its retention.
//
// Audio files are those whose extension, lower-cased, is one of "wav", "caf", "m4a", "aac",
// "mp3", "aiff", "pcm": regular files directly in a conversation folder, never links or
// subfolders. A conversation's retention period counts from "audio-retention-start.json" (a
// bare JSON number of seconds since 2001-01-01, written once after processing) or, without a
// readable marker, from the end of its recording (created + duration, a negative duration
// counting as 0). Periods are exact 86,400-second days on the absolute time line.
//
//   const auto inventory = co_await library.audioInventory(owner);
//   const auto expired = inventory.expiredItems(7, clock.wallNow());

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace vesko {

/// A conversation folder that an audio operation could not use, and why.
struct ConversationAudioFailure {
    QString folder;
    QString reason;
    bool operator==(const ConversationAudioFailure &) const = default;
};

struct ConversationAudioInventory {
    struct Item {
        QString id;          ///< the record's id, lower-cased
        QStringList files;   ///< paths of its audio files, in listing order
        qint64 bytes = 0;
        QDateTime expiresFrom;
        bool operator==(const Item &) const = default;
    };
    /// In the order the owner folder lists its conversations.
    QList<Item> items;
    /// Conversation folders left out because they could not be read.
    QList<ConversationAudioFailure> skipped;

    /// The items whose `expiresFrom` lies strictly before now minus `days` × 86,400 s.
    QList<Item> expiredItems(int days, const QDateTime &now) const;
    qint64 totalBytes() const;
};

/// What removeAudio() did.
struct ConversationAudioRemoval {
    /// Lower-case ids of the conversations left without audio files.
    QSet<QString> cleared;
    /// Conversations that could not be read or cleared, by the id as requested.
    std::map<QString, QString> failures;
};

namespace conversationaudiofiles {

/// The seven audio extensions, in order.
const QStringList &extensions();
/// Whether `name`'s extension (the text after its last dot, not a leading one) is one of them.
bool isAudioName(const QString &name);
/// The audio files directly in `folder`, in listing order. A folder that is a link fails
/// with FileStoreError(fileReadNoPermission); an unlistable folder with FileSystemError.
QStringList audioFileURLs(const QString &folder);

} // namespace conversationaudiofiles
} // namespace vesko
