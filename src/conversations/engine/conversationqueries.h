#pragma once
// @brief The read-only queries of the conversation views over the listed records (not in the
// trash): a person's conversations and quotes, a folder's conversations, the unnamed voices;
// and what the model reads of one record (its turn signatures, a speaker's mention).
//
//   const auto quotes = personQuotes(model.records(), personID, 5);

#include <conversations/records/conversationrecord.h>

#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

namespace vesko {

struct ConversationQuote {
    ConversationRecord record;
    ConversationSummary::Highlight highlight;
    QString id;
};
struct ConversationUnnamedVoice {
    ConversationRecord record;
    int speaker = 0;
};

/// The records in which one of the speaking speakers is linked to the person.
QList<ConversationRecord> conversationsWithPerson(const QList<ConversationRecord> &listed, const QString &personID);
/// The records of a folder; none: those in no folder.
QList<ConversationRecord> conversationsInFolder(const QList<ConversationRecord> &listed, const std::optional<QString> &folderID);
/// Highlights of summaries the person said; `limit` above 0 caps the list.
QList<ConversationQuote> personQuotes(const QList<ConversationRecord> &listed, const QString &personID, int limit);
/// The speaking speakers without a name of every ready record.
QList<ConversationUnnamedVoice> unnamedVoices(const QList<ConversationRecord> &listed);

/// "speaker@start-end" of each turn with one speaker and words ("0@1.5-3.0").
QStringList conversationTurnSignatures(const ConversationRecord &record);
/// Whether both records have the same turn signatures, without writing them out.
bool sameConversationTurnSignatures(const ConversationRecord &a, const ConversationRecord &b);
/// The first summary mention naming `speaker` (not "я"), unless the speaker has a person.
std::optional<ConversationSummary::Mention> speakerMention(int speaker, const ConversationRecord &record);

} // namespace vesko
