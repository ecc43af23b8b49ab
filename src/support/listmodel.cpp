/*
 * Implements the checks around a subclass's rows: index validation, range-checked announcements,
 * and a count compared before and after each structural change.
 */
#include "listmodel.h"

namespace vesko {

ListModel::ListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The count before each change of the rows' number, then countChanged when it differs.
    connect(this, &QAbstractItemModel::rowsAboutToBeInserted, this, &ListModel::noteCount);
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ListModel::noteCount);
    // Needs beginResetModel() to run before the rows change, or the new count is noted as the old
    // one.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &ListModel::noteCount);
    connect(this, &QAbstractItemModel::rowsInserted, this, &ListModel::followCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ListModel::followCount);
    connect(this, &QAbstractItemModel::modelReset, this, &ListModel::followCount);
}

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    const bool known = checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid);
    Q_ASSERT_X(known, "ListModel::data", "asked for a row that is not in the list");
    // Release builds drop the assertion, so this keeps rowData() within its range.
    if (!known)
        return {};
    return rowData(index.row(), role);
}

void ListModel::announceRows(int first, int last, const QList<int> &roles)
{
    // An empty list makes announceAllRows() pass 0 and -1, which ends here.
    if (first < 0 || last < first || last >= count())
        return;
    Q_EMIT dataChanged(index(first), index(last), roles);
}

void ListModel::announceAllRows(const QList<int> &roles) { announceRows(0, count() - 1, roles); }

void ListModel::followCount()
{
    // A reset from 3 rows to 3 others stays silent.
    if (count() != m_countBefore)
        Q_EMIT countChanged();
}

} // namespace vesko

#include "moc_listmodel.cpp"
