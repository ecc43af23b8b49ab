/*
 * Turns the records into rows for QML: each role reads one value of a record, and a new list is
 * compared with the shown one so that rows are announced where a record differs. Optional values
 * are flattened on the way out, so a missing message or folder reaches QML as an empty string and
 * a missing archive date as a null variant.
 */
#include "conversationrecordlist.h"

namespace vesko {

namespace {

/// What a row shows; a record differing in nothing shown needs no repaint.
bool showsSame(const ConversationRecord &a, const ConversationRecord &b)
{
    // The revision counts too, so a record saved with a raised revision is announced even if its
    // visible text stayed equal.
    return a.revision == b.revision && a.updatedAt == b.updatedAt && a.state == b.state && a.title == b.title
        && a.duration == b.duration && a.message == b.message && a.archivedAt == b.archivedAt && a.folderID == b.folderID
        && a.deviceOnly == b.deviceOnly && a.created == b.created;
}

} // namespace

QVariant ConversationRecordList::rowData(int row, int role) const
{
    const ConversationRecord &record = m_records.at(row);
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
    // The empty value stands for an unchanged row. A list without roles marks a changed one, which
    // Qt's dataChanged reads as all roles.
    const auto differ = [](const ConversationRecord &was, const ConversationRecord &now) {
        return showsSame(was, now) ? Roles() : Roles(QList<int>());
    };
    updateRows(m_records, std::move(records), &ConversationRecord::id, differ);
}

} // namespace vesko

#include "moc_conversationrecordlist.cpp"
