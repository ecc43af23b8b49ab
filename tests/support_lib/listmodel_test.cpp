/*
 * Tests the list model base through a small list of fruits that hands it a whole new vector and
 * lets it work out the steps from the rows it holds. RowLog writes down the signals a view would
 * receive, so a test can compare the operations and their order as well as the final rows. In many
 * tests a QAbstractItemModelTester watches the same model and aborts on a breach of Qt's model
 * rules. The last test binds a QML Repeater to see which delegates survive.
 */
#include "listmodel.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace vesko;
using namespace Qt::StringLiterals;

namespace {

struct Fruit {
    QString key;
    QString name;
    int price = 0;
    bool operator==(const Fruit &) const = default;
};

/// A list of fruits with the base's helpers open to the tests.
class FruitList : public ListModel {
public:
    enum Role { KeyRole = Qt::UserRole + 1, NameRole, PriceRole };
    int count() const override { return int(rows.size()); }
    QHash<int, QByteArray> roleNames() const override { return {{KeyRole, "key"}, {NameRole, "name"}, {PriceRole, "price"}}; }

    /// Roles of the fields that differ.
    static Roles fieldsThatDiffer(const Fruit &was, const Fruit &now)
    {
        QList<int> roles;
        if (was.name != now.name)
            roles << NameRole;
        if (was.price != now.price)
            roles << PriceRole;
        // Qt reads an empty role list in dataChanged as every role, so "no difference" is returned
        // as a default Roles and not as one made from an empty list. The key is left out because
        // rows are paired by it.
        return roles.isEmpty() ? Roles() : Roles(roles);
    }
    void update(std::vector<Fruit> next) { updateRows(rows, std::move(next), &Fruit::key, &FruitList::fieldsThatDiffer); }
    void updateByPlace(std::vector<Fruit> next) { updateRows(rows, std::move(next), byPosition); }
    void refresh(std::vector<Fruit> next) { refreshRows(rows, std::move(next), &Fruit::key); }
    void reset(std::vector<Fruit> next) { resetRows(rows, std::move(next)); }
    void mark(int row) { announceRow(row, {PriceRole}); }

    std::vector<Fruit> rows;
    // Counts the calls of rowData, so a test can show that a bad index never got that far; mutable
    // because rowData is const.
    mutable int reads = 0;

protected:
    QVariant rowData(int row, int role) const override
    {
        ++reads;
        // The row is not checked here: the base has to turn away a stale or foreign index before
        // it calls this.
        const Fruit &fruit = rows[std::size_t(row)];
        switch (role) {
        case KeyRole: return fruit.key;
        case NameRole: return fruit.name;
        case PriceRole: return fruit.price;
        default: return {};
        }
    }
};

/// Fruits "a", "b"… named after their key, priced 1.
std::vector<Fruit> fruits(const QString &keys)
{
    std::vector<Fruit> list;
    for (const QChar key : keys)
        list.push_back({QString(key), QString(key).toUpper(), 1});
    return list;
}

QString keysOf(const FruitList &list)
{
    QString keys;
    for (int row = 0; row < list.rowCount(); ++row)
        keys += list.index(row).data(FruitList::KeyRole).toString();
    return keys;
}

/// The row operations a view was told of, in order: "+0-1" inserted rows 0..1, "-2" removed
/// row 2, ">3:0" moved row 3 before 0, "~1-2[name]" rows 1..2 changed, "reset".
class RowLog {
public:
    // The connections capture this and have no context object, so they last as long as the model:
    // its rows must not change once the log is gone. Build the log after the first fill to keep
    // that insert out of it.
    explicit RowLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            m_ops << QStringLiteral("+%1-%2").arg(first).arg(last);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            m_ops << QStringLiteral("-%1-%2").arg(first).arg(last);
        });
        // Qt gives the target in the numbering from before the move. The last row of the block is
        // dropped, so an entry shows only where the block began.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this](const QModelIndex &, int first, int, const QModelIndex &, int to) {
            m_ops << QStringLiteral(">%1:%2").arg(first).arg(to);
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { m_ops << QStringLiteral("reset"); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b, const QList<int> &roles) {
            QStringList names;
            for (int role : roles)
                names << QString::fromLatin1(role == FruitList::NameRole ? "name" : role == FruitList::PriceRole ? "price" : "?");
            m_ops << QStringLiteral("~%1-%2[%3]").arg(a.row()).arg(b.row()).arg(names.join(u','));
        });
    }
    // Empties the log as well, so each check sees just the operations since the previous one.
    QStringList take() { return std::exchange(m_ops, {}); }

private:
    QStringList m_ops;
};

TEST(ListModel, RowsMatchedByKeyArriveAsRowOperations)
{
    struct Case {
        const char *what;
        QString from;
        QString to;
        QStringList ops;
    };
    // Rows whose key is gone are removed first, from the back, so the indexes of those still to go
    // stay right. For abcd to xdb, c at 2 and a at 0 go, leaving bd; x goes in at 0, giving xbd; d
    // moves from 2 to before 1, giving xdb. With a key listed twice, aab to ab keeps the first a,
    // moves b up to give aba, and then removes the surplus a at 2.
    const Case cases[] = {
        {"a row on top", u"bcd"_s, u"abcd"_s, {u"+0-0"_s}},
        {"rows at the end, together", u"ab"_s, u"abcd"_s, {u"+2-3"_s}},
        {"a run removed in the middle", u"abcde"_s, u"ae"_s, {u"-1-3"_s}},
        {"two runs removed, the back first", u"abcde"_s, u"bd"_s, {u"-4-4"_s, u"-2-2"_s, u"-0-0"_s}},
        {"a row moved up", u"abcd"_s, u"dabc"_s, {u">3:0"_s}},
        {"removed, moved and inserted at once", u"abcd"_s, u"xdb"_s, {u"-2-2"_s, u"-0-0"_s, u"+0-0"_s, u">2:1"_s}},
        {"the same rows", u"abc"_s, u"abc"_s, {}},
        {"emptied", u"abc"_s, u""_s, {u"-0-2"_s}},
        {"filled", u""_s, u"abc"_s, {u"+0-2"_s}},
        {"a key listed twice fewer times", u"aab"_s, u"ab"_s, {u">2:1"_s, u"-2-2"_s}},
        {"a key listed twice more times", u"ab"_s, u"aab"_s, {u"+1-1"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FruitList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.update(fruits(c.from));
        RowLog log(list);
        list.update(fruits(c.to));
        EXPECT_EQ(log.take(), c.ops);
        EXPECT_EQ(keysOf(list), c.to);
    }
}

TEST(ListModel, KeptRowsAnnounceOnlyTheRolesTheirDifferNames)
{
    FruitList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.update(fruits(u"abcde"_s));
    RowLog log(list);

    // Neighbours with the same changed roles are one announcement; other roles split the run.
    auto next = fruits(u"abcde"_s);
    next[1].price = 2;
    next[2].price = 3;
    next[3].name = u"Д"_s;
    list.update(next);
    // Rows 1 and 2 differ in price and row 3 in name, hence two announcements although all three
    // rows are adjacent.
    EXPECT_EQ(log.take(), (QStringList{u"~1-2[price]"_s, u"~3-3[name]"_s}));
    EXPECT_EQ(list.index(3).data(FruitList::NameRole).toString(), u"Д"_s);

    // A moved row that changed too is announced at its new place.
    next = {next[4], next[0], next[1], next[2], next[3]};
    next[0].price = 9;
    list.update(next);
    EXPECT_EQ(log.take(), (QStringList{u">4:0"_s, u"~0-0[price]"_s}));
    EXPECT_EQ(list.index(0).data(FruitList::PriceRole).toInt(), 9);

    // The row helpers of a single row and of all rows.
    list.mark(2);
    EXPECT_EQ(log.take(), (QStringList{u"~2-2[price]"_s}));
    list.mark(7); // not a row: nothing
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(ListModel, ShuffledListsEndInTheirOrderThroughValidRowOperations)
{
    FruitList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        std::vector<Fruit> next;
        // About a third of the letters are left out each round, and the small ranges for name and
        // price make kept rows differ often, so removals, inserts, moves and changes get mixed.
        for (char key = 'a'; key <= 'z'; ++key)
            if (random() % 3)
                next.push_back({QString(QChar::fromLatin1(key)), QString::number(random() % 4), int(random() % 3)});
        std::shuffle(next.begin(), next.end(), random);
        if (round % 5 == 0 && !next.empty())
            next.push_back(next.front()); // a key listed twice
        list.update(next);
        // Compares whole fruits, so a row in the right place with an old name or price fails too.
        ASSERT_EQ(list.rows, next) << round;
    }
    // A reset would also end in the right order, so it has to be ruled out separately.
    EXPECT_EQ(resets.count(), 0);
}

TEST(ListModel, RowsMatchedByPlaceChangeInPlaceAndAtTheEnd)
{
    FruitList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.updateByPlace(fruits(u"abc"_s));
    RowLog log(list);
    list.updateByPlace(fruits(u"axcde"_s));
    // Empty brackets stand for every role, since matching by place is given no function to name
    // the changed ones. Row 1 changes its key without a move, and row 2 is equal in both lists and
    // stays silent.
    EXPECT_EQ(log.take(), (QStringList{u"~1-1[]"_s, u"+3-4"_s}));
    list.updateByPlace(fruits(u"ax"_s));
    EXPECT_EQ(log.take(), (QStringList{u"-2-4"_s}));
    EXPECT_EQ(keysOf(list), u"ax"_s);
}

TEST(ListModel, RefreshedRowsChangeInPlaceUntilTheirKeysMove)
{
    FruitList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.refresh(fruits(u"abc"_s));
    RowLog log(list);
    auto next = fruits(u"abc"_s);
    next[2].price = 5;
    list.refresh(next);
    EXPECT_EQ(log.take(), (QStringList{u"~2-2[]"_s}));
    // The same keys in another order: refreshing does not look for moves but resets the model.
    list.refresh(fruits(u"acb"_s));
    EXPECT_EQ(log.take(), (QStringList{u"reset"_s}));
    list.refresh(fruits(u"acb"_s));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(ListModel, CountIsAnnouncedWhenTheNumberOfRowsChanges)
{
    FruitList list;
    QSignalSpy counts(&list, &ListModel::countChanged);
    struct Step {
        const char *what;
        std::function<void()> act;
        int announced;
    };
    // The steps run in order on one list, each starting from the rows the last one left. Going
    // from xy to yw removes x and then inserts w, so the count runs 2, 1, 2 and is announced twice
    // although it ends where it began.
    const Step steps[] = {
        {"filled", [&] { list.update(fruits(u"abc"_s)); }, 1},
        {"changed in place", [&] { auto n = fruits(u"abc"_s); n[0].price = 4; list.update(n); }, 0},
        {"moved", [&] { list.update(fruits(u"cab"_s)); }, 0},
        {"reset to as many rows", [&] { list.reset(fruits(u"xyz"_s)); }, 0},
        {"reset to fewer rows", [&] { list.reset(fruits(u"xy"_s)); }, 1},
        {"one removed, one inserted", [&] { list.update(fruits(u"yw"_s)); }, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        counts.clear();
        step.act();
        EXPECT_EQ(counts.count(), step.announced);
        EXPECT_EQ(list.property("count").toInt(), int(list.rows.size()));
    }
}

TEST(ListModel, AnIndexThatIsNotARowOfTheListReadsNothing)
{
    FruitList list;
    list.update(fruits(u"abc"_s));
    // A plain QModelIndex is not updated by its model, so this one goes on naming row 2 after that
    // row is removed.
    const QModelIndex gone = list.index(2);
    list.update(fruits(u"ab"_s));
    QStandardItemModel other(3, 1);
    // The other model's index names row 1, which this list has too, so a range check alone would
    // let it through.
    const QModelIndex cases[] = {
        QModelIndex(),     // no index
        gone,              // a row that was removed since the view took it
        other.index(1, 0), // another model's
    };
    list.reads = 0;
    for (const QModelIndex &index : cases) {
#ifdef QT_NO_DEBUG
        EXPECT_FALSE(list.data(index, FruitList::NameRole).isValid());
#else
        // Outside release builds the read has to abort, and EXPECT_DEATH runs it in a child
        // process so that the remaining cases still get their turn.
        EXPECT_DEATH(list.data(index, FruitList::NameRole), "not in the list");
#endif
    }
    EXPECT_EQ(list.reads, 0);
    EXPECT_EQ(list.rowCount(list.index(0)), 0); // one level: no row has rows
    EXPECT_EQ(list.data(list.index(1), FruitList::NameRole).toString(), u"B"_s);
}

TEST(ListModel, ABoundViewKeepsItsDelegatesThroughRowOperations)
{
    FruitList list;
    list.update(fruits(u"abc"_s));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            id: root
            property var rows
            property int made: 0
            property alias repeater: repeater
            Repeater {
                id: repeater
                model: parent.rows
                delegate: Item {
                    required property string key
                    required property string name
                    Component.onCompleted: ++root.made
                }
            }
        })", QUrl());
    // Creation is split in two so that rows is set before the bindings are first evaluated: the
    // Repeater then starts with the list and makes its three delegates at once.
    std::unique_ptr<QObject> root(component.beginCreate(engine.rootContext()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setProperty("rows", QVariant::fromValue<QObject *>(&list));
    component.completeCreate();
    auto *repeater = root->property("repeater").value<QQuickItem *>();
    ASSERT_TRUE(repeater);
    // The Repeater's C++ class is not public API, so itemAt is called by name through the
    // meta-object.
    const auto delegate = [&](int i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        return item;
    };
    ASSERT_EQ(root->property("made").toInt(), 3);
    QQuickItem *const b = delegate(1);

    // An insert makes one delegate; a change in place makes none and rebinds the row's value.
    auto next = fruits(u"xabc"_s);
    next[2].name = u"Банан"_s;
    list.update(next);
    EXPECT_EQ(root->property("made").toInt(), 4);
    EXPECT_EQ(delegate(2), b);
    EXPECT_EQ(b->property("name").toString(), u"Банан"_s);

    // A removal and a move keep the other delegates too.
    list.update(fruits(u"cax"_s));
    EXPECT_EQ(root->property("made").toInt(), 4);
    EXPECT_EQ(delegate(0)->property("key").toString(), u"c"_s);

    // A reset makes them all anew.
    list.reset(fruits(u"cax"_s));
    // The counter never goes down: 4 delegates made so far and 3 new ones give 7.
    EXPECT_EQ(root->property("made").toInt(), 7);
}

} // namespace
