#include "conversationsearch.h"
#include "textrules.h"

namespace vesko {

namespace {

// Between the folded pieces, so that no match spans two of them; a needle holding it is
// compared piece by piece instead.
constexpr QChar separator = QChar(u'\0');

} // namespace

QString ConversationSearchIndex::needle(const QString &query) { return textrules::folded(textrules::trimmed(query)); }

ConversationSearchIndex::Key ConversationSearchIndex::keyOf(const ConversationRecord &record)
{
    return {record.revision, record.title, record.turns.size(), record.speakerOrder, record.speakerNames};
}

QString ConversationSearchIndex::foldedText(const ConversationRecord &record)
{
    QString text;
    text.reserve(record.title.size() + 1 + record.turns.size() * 64);
    text += separator;
    text += textrules::folded(record.title);
    // The speaker labels repeat from turn to turn: each distinct set of speakers once.
    QList<QList<int>> labelled;
    for (const ConversationTurn &turn : record.turns) {
        text += separator;
        text += textrules::folded(turn.text);
        if (!labelled.contains(turn.speakers)) {
            labelled.append(turn.speakers);
            text += separator;
            text += textrules::folded(record.speakersTitle(turn.speakers));
        }
    }
    return text;
}

bool ConversationSearchIndex::matches(const ConversationRecord &record, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    if (needle.contains(separator))
        return record.matches(needle);
    const Key key = keyOf(record);
    auto found = m_entries.find(record.id);
    if (found == m_entries.end() || !(found->key == key))
        found = m_entries.insert(record.id, Entry{key, foldedText(record), {}});
    Entry &entry = *found;
    if (!entry.lacked.isEmpty() && needle.contains(entry.lacked))
        return false;
    if (QStringView(entry.text).contains(needle))
        return true;
    entry.lacked = needle;
    return false;
}

void ConversationSearchIndex::keep(const QSet<QString> &ids)
{
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator &entry) { return !ids.contains(entry.key()); });
}

} // namespace vesko
