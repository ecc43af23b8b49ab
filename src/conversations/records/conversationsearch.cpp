#include "conversationsearch.h"
#include "textrules.h"

#include <algorithm>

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
    // The speaker labels repeat from turn to turn: each distinct set of speakers once.
    QList<QList<int>> speakers;
    QStringList labels;
    qsizetype size = record.title.size() + 1;
    for (const ConversationTurn &turn : record.turns) {
        size += turn.text.size() + 1;
        if (!speakers.contains(turn.speakers)) {
            speakers.append(turn.speakers);
            labels.append(record.speakersTitle(turn.speakers));
            size += labels.last().size() + 1;
        }
    }
    // Folding seldom lengthens a text; the room asked for here is nearly always enough.
    QString text;
    text.reserve(size + 16);
    text += separator;
    textrules::appendFolded(text, record.title);
    for (const ConversationTurn &turn : record.turns) {
        text += separator;
        textrules::appendFolded(text, turn.text);
    }
    for (const QString &label : std::as_const(labels)) {
        text += separator;
        textrules::appendFolded(text, label);
    }
    text.squeeze();
    return text;
}

ConversationSearchIndex::Entry &ConversationSearchIndex::entryFor(const ConversationRecord &record)
{
    Key key = keyOf(record);
    auto found = m_entries.find(record.id);
    if (found == m_entries.end() || !(found->key == key))
        found = m_entries.insert(record.id, Entry{std::move(key), foldedText(record), {}});
    return *found;
}

void ConversationSearchIndex::prepare(const ConversationRecord &record) { (void)entryFor(record); }

bool ConversationSearchIndex::matches(const ConversationRecord &record, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    if (needle.contains(separator)) {
        // Piece by piece, as the record compares.
        if (textrules::folded(record.title).contains(needle))
            return true;
        return std::any_of(record.turns.begin(), record.turns.end(), [&](const ConversationTurn &turn) {
            return textrules::folded(turn.text).contains(needle) || textrules::folded(record.speakersTitle(turn.speakers)).contains(needle);
        });
    }
    Entry &entry = entryFor(record);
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
