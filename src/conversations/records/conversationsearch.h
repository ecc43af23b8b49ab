#pragma once
// @brief ConversationSearchIndex: the folded texts a search compares, kept per conversation.
//
// A search keystroke compares the query with every conversation's title, turn texts and turn
// speaker labels. Folding those texts anew on each keystroke costs far more than comparing, so
// each record's folded text is kept until the record changes (its revision, title, turns or
// names). A record that lacked a shorter query also lacks every query containing it, so typing
// on narrows the search without comparing those records again.
//
//   ConversationSearchIndex index;
//   const QString needle = ConversationSearchIndex::needle(query);  // trimmed and folded
//   index.matches(record, needle);        // as record.matches(query)
//   index.keep(ids);                      // forget conversations that went

#include "conversationrecord.h"

#include <QHash>
#include <QSet>

namespace vesko {

class ConversationSearchIndex {
public:
    /// The query as the index compares it; empty for a blank query.
    static QString needle(const QString &query);
    /// The record's title, turn texts or turn speaker labels contain the needle, ignoring case
    /// and diacritics; an empty needle matches.
    bool matches(const ConversationRecord &record, const QString &needle);
    /// Folds the record's texts now unless they are kept already, so a later search only compares.
    void prepare(const ConversationRecord &record);
    /// Forgets every conversation but these.
    void keep(const QSet<QString> &ids);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Key {
        qint64 revision = 0;
        QString title;
        qsizetype turns = 0;
        QList<int> speakerOrder;
        std::map<int, QString> speakerNames;
        bool operator==(const Key &) const = default;
    };
    struct Entry {
        Key key;
        /// The folded title, turn texts and distinct speaker labels, each after a separator.
        QString text;
        /// The last needle this text lacked.
        QString lacked;
    };
    static Key keyOf(const ConversationRecord &record);
    Entry &entryFor(const ConversationRecord &record);
    static QString foldedText(const ConversationRecord &record);

    QHash<QString, Entry> m_entries;
};

} // namespace vesko
