#include "conversationrecordlist.h"

#include <algorithm>

namespace vesko {

namespace {

/// What a row shows; a record differing in nothing shown needs no repaint.
bool showsSame(const ConversationRecord &a, const ConversationRecord &b)
{
    return a.revision == b.revision && a.updatedAt == b.updatedAt && a.state == b.state && a.title == b.title
        && a.duration == b.duration && a.message == b.message && a.archivedAt == b.archivedAt && a.folderID == b.folderID
        && a.deviceOnly == b.deviceOnly && a.created == b.created;
}

} // namespace

int ConversationRecordList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant ConversationRecordList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_records.size())
        return {};
    const ConversationRecord &record = m_records.at(index.row());
    switch (role) {
    case IdRole:
        return record.id;
    case Qt::DisplayRole:
    case TitleRole:
        return record.title;
    case StateRole:
        return ConversationRecord::rawValue(record.state);
    case CreatedRole:
        return record.created;
    case DurationRole:
        return record.duration;
    case DateLabelRole:
        return record.dateLabel();
    case MessageRole:
        return record.message.value_or(QString());
    case ArchivedAtRole:
        return record.archivedAt ? QVariant(*record.archivedAt) : QVariant();
    case DeviceOnlyRole:
        return record.deviceOnly;
    case FolderRole:
        return record.folderID.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationRecordList::roleNames() const
{
    return {{IdRole, "conversationID"}, {TitleRole, "title"},         {StateRole, "state"},
            {CreatedRole, "created"},   {DurationRole, "duration"},   {DateLabelRole, "dateLabel"},
            {MessageRole, "message"},   {ArchivedAtRole, "archivedAt"}, {DeviceOnlyRole, "deviceOnly"},
            {FolderRole, "folderID"}};
}

void ConversationRecordList::setRecords(QList<ConversationRecord> records)
{
    const qsizetype oldSize = m_records.size();
    const qsizetype newSize = records.size();
    // The rows that keep their ids at both ends; what lies between them changed.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_records.at(head).id == records.at(head).id)
        ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head
           && m_records.at(oldSize - 1 - tail).id == records.at(newSize - 1 - tail).id)
        ++tail;
    const qsizetype oldMiddle = oldSize - head - tail;
    const qsizetype newMiddle = newSize - head - tail;
    if (oldMiddle != newMiddle && oldMiddle != 0 && newMiddle != 0) {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
        if (oldSize != newSize)
            Q_EMIT countChanged();
        return;
    }

    QList<ConversationRecord> previous = std::move(m_records);
    if (newMiddle > oldMiddle) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        m_records = std::move(records);
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        m_records = std::move(records);
        endRemoveRows();
    } else {
        m_records = std::move(records);
    }
    if (oldSize != newSize)
        Q_EMIT countChanged();
    // The kept rows (and rows replaced in place) that show something else now.
    const qsizetype shift = oldSize - newSize;
    const bool inPlace = oldMiddle == newMiddle;
    for (qsizetype row = 0; row < m_records.size(); ++row) {
        const bool inserted = !inPlace && row >= head && row < head + newMiddle;
        if (inserted)
            continue;
        const qsizetype before = row < head || inPlace ? row : row + shift;
        const ConversationRecord &was = previous.at(before);
        const ConversationRecord &now = m_records.at(row);
        if (was.id != now.id || !showsSame(was, now))
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

} // namespace vesko

#include "moc_conversationrecordlist.cpp"
