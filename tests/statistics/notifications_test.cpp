// The bell's list over a scripted notification list on a virtual clock: the list's height and
// the unread count, taps on the rows with the delayed opening of a daily summary and its sheet,
// one read-state synchronisation per opening, and an account change closing the popover.
#include "statisticstesthost.h"

#include "clock.h"

#include "statisticsworkspacemodel.h"
#include "virtualclock.h"

#include <coroutinetest.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::statistics;
using namespace vesko::test;
using namespace std::chrono_literals;

namespace {

// Mind the order: the parameters are summary, then read, while the row itself takes read before
// summary. `row(1, false, true)` is an ordinary row already read.
NotificationRow row(int n, bool summary = false, bool read = false)
{
    return {QStringLiteral("n-%1").arg(n), QStringLiteral("Заголовок %1").arg(n), QStringLiteral("Текст"), QStringLiteral("gift"),
            QStringLiteral("Сегодня, 09:05"), read, summary};
}

std::vector<NotificationRow> rows(int count)
{
    std::vector<NotificationRow> list;
    for (int i = 0; i < count; ++i)
        list.push_back(row(i));
    return list;
}

// The page receives pointers to the clock and both hosts, so it is declared after them and
// destroyed before them.
class BellTest : public ::testing::Test {
protected:
    VirtualClock clock{QDateTime(QDate(2025, 12, 10), QTime(9, 0), Qt::UTC)};
    FakeStatisticsHost host;
    FakeNotificationListHost list;
    StatisticsWorkspaceModel page{{&host, &clock, [] { return false; }, &list}};
    NotificationListModel &bell() { return *page.notifications(); }
};

TEST_F(BellTest, TheListIs118PerRowUpTo360AndOnlyTheLastRowHasNoSeparator)
{
    // Three rows give 3 × 118 = 354, still under the limit; four would give 472 and are cut to
    // 360.
    const std::pair<int, int> heights[] = {{0, 0}, {1, 118}, {3, 354}, {4, 360}, {10, 360}};
    for (const auto &[count, height] : heights) {
        list.setRows(rows(count));
        EXPECT_EQ(bell().rowCount(), count);
        EXPECT_EQ(bell().listHeight(), height) << count;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(bell().data(bell().index(i), NotificationListModel::IsLastRole).toBool(), i + 1 == count) << count << ":" << i;
    }
}

TEST_F(BellTest, TheUnreadCountFollowsTheReadMarksAndIsGroupedAsRussianGroupsDigits)
{
    list.setRows({row(0), row(1, false, true), row(2)});
    EXPECT_EQ(bell().unreadCount(), 2);
    EXPECT_EQ(bell().unreadText(), QStringLiteral("2"));
    // The mark goes through the host, which changes its rows and signals; the count then drops
    // from 2 to 0.
    bell().markAllRead();
    EXPECT_EQ(bell().unreadCount(), 0);
    EXPECT_EQ(list.calls, QStringList{QStringLiteral("markAllRead")});
    list.setRows(rows(1000));
    // `setRows` replaces the earlier rows, so exactly 1000 are unread. The separator is a no-break
    // space, not an ordinary one.
    EXPECT_EQ(bell().unreadText(), QStringLiteral("1\u00A0000"));
}

TEST_F(BellTest, ADailySummaryClosesThePopoverAtOnceAndOpensItsSheetAQuarterSecondLater)
{
    list.setRows({row(0, true), row(1)});
    page.setNotificationsShown(true);
    // The row is marked read and the popover closed within this call; only the sheet waits for the
    // clock.
    bell().activate(0);
    EXPECT_EQ(list.calls, QStringList{QStringLiteral("markRead(n-0)")});
    EXPECT_TRUE(bell().data(bell().index(0), NotificationListModel::IsReadRole).toBool());
    EXPECT_FALSE(page.notificationsShown());
    // Stops one millisecond short of 250, so the next step pins the delay from both sides.
    clock.advance(249ms);
    EXPECT_EQ(page.summary(), nullptr);
    clock.advance(1ms);
    EXPECT_EQ(list.calls.last(), QStringLiteral("openSummary(n-0)"));
    ASSERT_NE(page.summary(), nullptr);
    // The date comes from the pending summary, 2025-12-09, and not from the clock, which stands at
    // 10 December.
    EXPECT_EQ(page.summary()->dateLine(), QStringLiteral("вторник, 9 декабря 2025"));
    page.summary()->copy();
    EXPECT_EQ(list.copies, QStringList{QStringLiteral("Итог n-0")});
    EXPECT_TRUE(page.summary()->copied());

    // Another notification gets a sheet of its own, its label not yet copied.
    DailySummarySheetModel *first = page.summary();
    // Called on the host directly, without a tap, so no delay applies and the sheet is there at
    // once.
    list.openSummary(QStringLiteral("n-1"));
    ASSERT_NE(page.summary(), nullptr);
    EXPECT_NE(page.summary(), first);
    EXPECT_FALSE(page.summary()->copied());
    page.closeSummary();
    EXPECT_EQ(page.summary(), nullptr);
    // Closing the sheet has to reach the host as well, where it clears the pending summary.
    EXPECT_FALSE(list.pending);
}

TEST_F(BellTest, OtherNotificationsAreOnlyMarkedRead)
{
    list.setRows({row(0), row(1, false, true)});
    page.setNotificationsShown(true);
    bell().activate(0);
    bell().activate(1);
    // There is no row 7, so this tap must leave no call behind. The tap on row 1, already read, is
    // still passed to the host.
    bell().activate(7);
    // Well past the quarter second, which shows that no sheet was scheduled.
    clock.advance(1s);
    EXPECT_TRUE(page.notificationsShown());
    EXPECT_EQ(list.calls, (QStringList{QStringLiteral("markRead(n-0)"), QStringLiteral("markRead(n-1)")}));
    EXPECT_EQ(page.summary(), nullptr);
}

TEST_F(BellTest, EachOpeningSynchronisesOnceAndClosingLeavesTheExchange)
{
    list.setRows(rows(2));
    list.holdSyncs = true;
    page.setNotificationsShown(true);
    EXPECT_EQ(list.syncs, 1);
    EXPECT_TRUE(bell().isSyncing());
    page.setNotificationsShown(true);
    EXPECT_EQ(list.syncs, 1) << "still the same opening";
    page.setNotificationsShown(false);
    // The first exchange is still held at its gate; the model merely stops showing it as running.
    EXPECT_FALSE(bell().isSyncing());
    page.setNotificationsShown(true);
    EXPECT_EQ(list.syncs, 2);
    list.syncGate.set();
    // Both exchanges finish, including the one whose opening was closed long before.
    EXPECT_TRUE(spinUntil([&] { return list.syncsDone == 2; }));
    EXPECT_FALSE(bell().isSyncing());
    EXPECT_TRUE(list.calls.isEmpty()) << "opening marks nothing read";
    EXPECT_EQ(bell().unreadCount(), 2);
}

TEST_F(BellTest, AnAccountChangeClosesThePopover)
{
    list.holdSyncs = true;
    page.setNotificationsShown(true);
    // `update` signals after the assignment, which is how the page hears of the new user; setting
    // the field alone would stay silent.
    host.update([](auto &h) { h.user = QStringLiteral("5b0c2d1e-0000-4000-8000-000000000002"); });
    EXPECT_FALSE(page.notificationsShown());
    EXPECT_FALSE(bell().isSyncing());
    // The held synchronisation ends before the list it runs on goes.
    list.syncGate.set();
    EXPECT_TRUE(spinUntil([&] { return list.syncsDone == 1; }));
}

TEST(NotificationSymbols, TheKitsOwnACloseOneOrTheBell)
{
    // Three outcomes: a name kept as it is ("gift"), a name replaced by a near one ("trophy.fill"
    // becomes "star.fill"), and the bell when nothing matches.
    const std::pair<const char *, const char *> cases[] = {
        {"doc.text", "doc.text"}, {"text.document", "doc.text"}, {"trophy.fill", "star.fill"},
        {"gift", "gift"},         {"no.such.symbol", "bell"},    {"", "bell"},
    };
    for (const auto &[icon, symbol] : cases)
        EXPECT_EQ(NotificationListModel::symbolFor(QString::fromLatin1(icon)), QString::fromLatin1(symbol)) << icon;
}

} // namespace
