/*
 * Serves the rows of turns that have words, taken from the page's current record. refresh() has
 * readRows() build the wanted list and updateRows() match it to m_rows by turn id, while
 * hasTurns() asks the record directly and so can be true with no rows shown.
 */
#include "conversationturnsmodel.h"

#include "conversationdetail.h"

namespace vesko {

ConversationTurnsModel::ConversationTurnsModel(const ConversationDetail &page, QObject *parent)
    : ListModel(parent)
    , m_page(page)
{
}

QHash<int, QByteArray> ConversationTurnsModel::roleNames() const
{
    return {{IDRole, "id"}, {LabelRole, "label"}, {TextRole, "text"}, {ColorRole, "color"}};
}

QVariant ConversationTurnsModel::rowData(int index, int role) const
{
    const Row &row = m_rows[index];
    switch (role) {
    case IDRole:
        return row.id;
    case LabelRole:
        return row.label;
    case TextRole:
        return row.text;
    case ColorRole:
        return row.color;
    default:
        return {};
    }
}

bool ConversationTurnsModel::hasTurns() const
{
    const ConversationRecord *record = m_page.current();
    return record && !record->turns.isEmpty();
}

QList<ConversationTurnsModel::Row> ConversationTurnsModel::readRows() const
{
    QList<Row> rows;
    const ConversationRecord *record = m_page.current();
    if (!record || record->state != ConversationRecord::State::processing)
        return rows;
    for (const ConversationTurn &turn : record->turns) {
        if (turn.wordCount <= 0)
            continue;
        // The label names all the turn's speakers but the colour follows the first alone: speakers
        // 2 and 5 give the colour of 2.
        rows.append({turn.id, record->speakersTitle(turn.speakers), turn.text,
                     turn.speakers.isEmpty() ? -1 : conversationSpeakerColor(*record, turn.speakers.first())});
    }
    return rows;
}

void ConversationTurnsModel::refresh() { updateRows(m_rows, readRows(), &Row::id); }

} // namespace vesko

#include "moc_conversationturnsmodel.cpp"
