/*
 * Feeds QML views with rows of named values and keeps a screen's engine and conversation id in
 * step with what it shows. A role number is turned back into a name, and the name is looked up in
 * the row's map. In VoiceScreen both setters end in update(), which runs the subclass's refresh()
 * before it emits changed(), so listeners read finished values.
 */
#include "peoplerows.h"

#include <conversations/engine/conversationsmodel.h>

namespace vesko {

PeopleRows::PeopleRows(QList<QByteArray> roles, QObject *parent)
    : ListModel(parent)
    , m_roles(std::move(roles))
{
}

QVariant PeopleRows::rowData(int row, int role) const
{
    // Role Qt::UserRole + 3 gives column 2, the third name. The row itself is used unchecked and
    // must exist.
    const int column = role - (Qt::UserRole + 1);
    if (column < 0 || column >= m_roles.size())
        return {};
    return m_rows[row].value(QString::fromLatin1(m_roles[column]));
}

QHash<int, QByteArray> PeopleRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return names;
}

QVariant PeopleRows::value(int row, const QString &role) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].value(role);
}

VoiceScreen::VoiceScreen(QObject *parent)
    : QObject(parent)
{
}

void VoiceScreen::setEngine(ConversationsModel *engine)
{
    if (!followEngine(engine, this, &VoiceScreen::update))
        return;
    Q_EMIT engineChanged();
    update();
}

void VoiceScreen::setRecordID(const QString &id)
{
    if (m_recordID == id)
        return;
    m_recordID = id;
    Q_EMIT recordIDChanged();
    update();
}

std::optional<ConversationRecord> VoiceScreen::record() const
{
    if (!m_engine || m_recordID.isEmpty())
        return std::nullopt;
    return m_engine->record(m_recordID);
}

void VoiceScreen::update()
{
    refresh();
    Q_EMIT changed();
}

} // namespace vesko

#include "moc_peoplerows.cpp"
