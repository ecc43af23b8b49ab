#include "peoplerows.h"

#include <conversations/engine/conversationsmodel.h>

namespace vesko {

PeopleRows::PeopleRows(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int PeopleRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PeopleRows::data(const QModelIndex &index, int role) const
{
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows[index.row()].value(QString::fromLatin1(m_roles[column]));
}

QHash<int, QByteArray> PeopleRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i]);
    return names;
}

QVariant PeopleRows::value(int row, const QString &role) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].value(role);
}

void PeopleRows::setRows(const QList<QVariantMap> &rows)
{
    const qsizetype before = m_rows.size();
    const qsizetype common = std::min(rows.size(), m_rows.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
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

void VoiceScreen::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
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
