#pragma once
// @brief A list of conversation records as a QML list model that changes by row.
//
// The conversations model owns two of these (the conversations and the trash) and hands each
// the new list after every change of its records. The list compares the new list with the one
// it shows by record id and reports the smallest change it can see: one row changed, rows
// inserted or removed in one place, or (for anything else, such as a reordering) a reset.
//
//   list.setRecords(records);   // a saved record: one dataChanged for its row

#include <conversations/records/conversationrecord.h>

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationRecordList final : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StateRole,    ///< "recording", "processing", "ready" or "failed"
        CreatedRole,
        DurationRole, ///< seconds
        DateLabelRole,
        MessageRole,  ///< the failure or progress text, empty for none
        ArchivedAtRole,
        DeviceOnlyRole,
        FolderRole,   ///< the folder's id, empty for none
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_records.size()); }
    const QList<ConversationRecord> &records() const { return m_records; }
    void setRecords(QList<ConversationRecord> records);

Q_SIGNALS:
    void countChanged();

private:
    QList<ConversationRecord> m_records;
};

} // namespace vesko
