#pragma once
// @brief ListModel: the base of every list a view shows, one level of rows with named roles.
//
// A subclass says how many rows it has (count()), what a row shows (rowData()) and what its
// roles are called (roleNames(), over a documented role enum from Qt::UserRole + 1). The base
// answers the item model's questions for it, answers nothing for an index that is not one of
// its rows (and asserts on one in debug builds), and announces `count` after every insert,
// removal and reset that changes it.
//
// A subclass that keeps its rows in a list (std::vector or QList) changes them through the row
// helpers, which give a bound view row operations instead of a reset wherever the rows keep
// their identity, so the view keeps its delegates, its scroll position and its focus:
//   updateRows()   rows matched by a key: rows whose key is gone are removed, new ones
//                  inserted, rows found further down moved up, kept rows that show something
//                  else announced (only the roles that differ, when the row's differ says so);
//   refreshRows()  the same match, but a change of the keys' order or number is one reset,
//                  for lists a view draws anew anyway;
//   resetRows()    the whole list at once.
// A key is a value of the row (a member pointer or a function of the row), or its place
// (ListModel::byPosition): rows then change in place, and grow or shrink at the end.
//
//   class FriendsModel : public ListModel {
//   public:
//       enum Role { NameRole = Qt::UserRole + 1 }; ///< the friend's name
//       int count() const override { return int(m_friends.size()); }
//       QHash<int, QByteArray> roleNames() const override { return {{NameRole, "name"}}; }
//       void setFriends(std::vector<Friend> friends) { updateRows(m_friends, std::move(friends), &Friend::id); }
//   protected:
//       QVariant rowData(int row, int role) const override
//       {
//           return role == NameRole ? m_friends[std::size_t(row)].name : QVariant();
//       }
//   private:
//       std::vector<Friend> m_friends;
//   };

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesko {

class ListModel : public QAbstractListModel {
    Q_OBJECT
    /// The number of rows.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    /// What a row differ answers: nothing when two versions of a row show the same, else the
    /// roles that differ (an empty list: all of them).
    using Roles = std::optional<QList<int>>;

    /// The row's place as its key: see updateRows().
    struct Position {
        template <class Row>
        qsizetype operator()(const Row &, qsizetype place) const { return place; }
    };
    static constexpr Position byPosition{};

    /// The differ of rows that compare with ==: all roles when they differ.
    struct Equality {
        template <class Row>
        Roles operator()(const Row &was, const Row &now) const { return was == now ? Roles() : Roles(QList<int>()); }
    };

    explicit ListModel(QObject *parent = nullptr);

    /// The number of rows.
    virtual int count() const = 0;

    int rowCount(const QModelIndex &parent = {}) const final { return parent.isValid() ? 0 : count(); }
    /// The value of `role` in the row of `index`; nothing for an index that is not a row of
    /// this list (a debug build stops there: a view asked for a row that is gone).
    QVariant data(const QModelIndex &index, int role) const final;

Q_SIGNALS:
    void countChanged();

protected:
    /// The value of `role` in `row`, 0 <= row < count().
    virtual QVariant rowData(int row, int role) const = 0;

    /// The rows first..last show something else in `roles` (all roles when empty).
    void announceRows(int first, int last, const QList<int> &roles = {});
    void announceRow(int row, const QList<int> &roles = {}) { announceRows(row, row, roles); }
    /// Every row shows something else in `roles` (a selection mark, a highlight).
    void announceAllRows(const QList<int> &roles = {});

    /// Replaces the rows at once: one reset.
    template <class List>
    void resetRows(List &rows, List next)
    {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    }
    /// Runs `change`, which changes what every row shows and how many there are, as one reset.
    template <class Change>
    void rebuildRows(Change &&change)
    {
        beginResetModel();
        std::forward<Change>(change)();
        endResetModel();
    }

    /// Makes `rows` equal to `next` through row operations: rows whose key is not in `next`
    /// are removed, then each row of `next` is kept in its place, moved up from further down
    /// or inserted (neighbouring new rows together). Kept and moved rows take their new value
    /// and are announced when `differ(was, now)` names roles, neighbours with the same roles
    /// together. A key listed twice is matched in order.
    template <class List, class KeyOf, class Differ = Equality>
    void updateRows(List &rows, List next, const KeyOf &keyOf, const Differ &differ = {});
    /// As updateRows() while the keys stand in the same order; any other change is one reset.
    template <class List, class KeyOf, class Differ = Equality>
    void refreshRows(List &rows, List next, const KeyOf &keyOf, const Differ &differ = {})
    {
        if (keysOf(rows, keyOf) != keysOf(next, keyOf))
            resetRows(rows, std::move(next));
        else
            updateRows(rows, std::move(next), keyOf, differ);
    }

private:
    template <class KeyOf, class Row>
    static auto keyAt(const KeyOf &keyOf, const Row &row, qsizetype place);
    template <class List, class KeyOf>
    static auto keysOf(const List &rows, const KeyOf &keyOf);
    void noteCount() { m_countBefore = count(); }
    void followCount();

    int m_countBefore = 0;
};

template <class KeyOf, class Row>
auto ListModel::keyAt(const KeyOf &keyOf, const Row &row, qsizetype place)
{
    if constexpr (std::is_invocable_v<const KeyOf &, const Row &, qsizetype>)
        return std::decay_t<std::invoke_result_t<const KeyOf &, const Row &, qsizetype>>(std::invoke(keyOf, row, place));
    else
        return std::decay_t<std::invoke_result_t<const KeyOf &, const Row &>>(std::invoke(keyOf, row));
}

template <class List, class KeyOf>
auto ListModel::keysOf(const List &rows, const KeyOf &keyOf)
{
    QList<decltype(keyAt(keyOf, *rows.begin(), 0))> keys;
    keys.reserve(qsizetype(rows.size()));
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i)
        keys.append(keyAt(keyOf, rows.begin()[i], i));
    return keys;
}

template <class List, class KeyOf, class Differ>
void ListModel::updateRows(List &rows, List next, const KeyOf &keyOf, const Differ &differ)
{
    auto have = keysOf(rows, keyOf);
    const auto want = keysOf(next, keyOf);
    using Key = typename decltype(have)::value_type;
    const auto row = [](List &list, qsizetype i) -> decltype(auto) { return list.begin()[i]; };

    // Rows whose key is gone, from the back in runs, so the places before them hold.
    const QSet<Key> wanted(want.begin(), want.end());
    for (qsizetype i = have.size() - 1; i >= 0;) {
        if (wanted.contains(have[i])) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !wanted.contains(have[first - 1]))
            --first;
        beginRemoveRows({}, int(first), int(i));
        rows.erase(rows.begin() + first, rows.begin() + i + 1);
        have.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Then each wanted row in its place. Rows kept in place that show something else are
    // announced in runs with the same roles, so a view rebinds only what changed.
    QSet<Key> present(have.begin(), have.end());
    qsizetype runFrom = -1;
    QList<int> runRoles;
    const auto endRun = [&](qsizetype end) {
        if (runFrom >= 0)
            Q_EMIT dataChanged(index(int(runFrom)), index(int(end - 1)), runRoles);
        runFrom = -1;
    };
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (i < have.size() && have[i] == want[i]) {
            Roles roles = differ(std::as_const(row(rows, i)), std::as_const(row(next, i)));
            row(rows, i) = std::move(row(next, i)); // what no role shows is kept up to date too
            if (!roles || (runFrom >= 0 && *roles != runRoles))
                endRun(i);
            if (roles && runFrom < 0) {
                runFrom = i;
                runRoles = std::move(*roles);
            }
            continue;
        }
        endRun(i);
        // Present further down (the rows before i are the wanted ones): moved up.
        const qsizetype from = present.contains(want[i]) ? have.indexOf(want[i], i + 1) : -1;
        if (from > i) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            std::rotate(rows.begin() + i, rows.begin() + from, rows.begin() + from + 1);
            have.move(from, i);
            endMoveRows();
            const Roles roles = differ(std::as_const(row(rows, i)), std::as_const(row(next, i)));
            row(rows, i) = std::move(row(next, i));
            if (roles)
                Q_EMIT dataChanged(index(int(i)), index(int(i)), *roles);
            continue;
        }
        // New: this row and the following ones not in the list yet, inserted together.
        qsizetype last = i;
        while (last + 1 < want.size() && !present.contains(want[last + 1]))
            ++last;
        beginInsertRows({}, int(i), int(last));
        for (qsizetype k = i; k <= last; ++k) {
            rows.insert(rows.begin() + k, std::move(row(next, k)));
            have.insert(k, want[k]);
            present.insert(want[k]);
        }
        endInsertRows();
        i = last;
    }
    endRun(want.size());

    // Rows left past the end: a key now listed fewer times than before.
    if (have.size() > want.size()) {
        beginRemoveRows({}, int(want.size()), int(have.size() - 1));
        rows.erase(rows.begin() + want.size(), rows.end());
        endRemoveRows();
    }
}

} // namespace vesko
