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

#include <support/listmodel.h>

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationRecordList final : public ListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< the record's id ("conversationID")
        TitleRole,      ///< its title (also the display role)
        StateRole,      ///< "recording", "processing", "ready" or "failed"
        CreatedRole,    ///< when it was recorded
        DurationRole,   ///< seconds
        DateLabelRole,  ///< its day, as the list words it
        MessageRole,    ///< the failure or progress text, empty for none
        ArchivedAtRole, ///< when it went to the trash; null for none
        DeviceOnlyRole, ///< kept on this device only
        FolderRole,     ///< the folder's id, empty for none
    };
    Q_ENUM(Role)

    using ListModel::ListModel;

    int count() const override { return int(m_records.size()); }
    QHash<int, QByteArray> roleNames() const override;

    const QList<ConversationRecord> &records() const { return m_records; }
    /// Rows follow their records by id; a record is announced when what its row shows differs.
    void setRecords(QList<ConversationRecord> records);

protected:
    QVariant rowData(int row, int role) const override;

private:
    QList<ConversationRecord> m_records;
};

} // namespace vesko
