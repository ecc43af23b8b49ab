/*
 * Drives a NotificationManager over in-memory or file-backed settings and checks loading, merging,
 * ordering, capping, read marks, owner switches and the exchange of read receipts. The first tests
 * build items with small helpers, pass them to the manager and compare its list, revision and
 * stored bytes. The later ones share a fixture whose scripted hook plays the other party: the
 * manager offers it batches of keys and applies what it answers. Merging and read marks go by an
 * item's read key, not by its id, so the helpers choose type and metadata to get the key a test
 * needs.
 */
#include <engagement/notificationmanager.h>

#include <support/async.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include "coroutinetest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace vesko;
using namespace vesko::engagement;
using namespace vesko::test;
using Json = nlohmann::json;

namespace {

// Written in lower case on purpose: several tests pass kOwner.toUpper() and expect the same
// account, so an ID without letters would prove nothing.
const QString kOwner = QStringLiteral("6f1c2b1e-0d4a-4c1b-9a8e-2f3d4c5b6a79");

// Counts minutes from 09:00 UTC on 1 March 2026, so at(5) is "2026-03-01T09:05:00Z". A negative
// minute is valid and gives an earlier time: at(-5) is 08:55.
QString at(int minute)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(minute * 60).toString(Qt::ISODate);
}

// Two summaries with the same date share the read key "summary:<date>" whatever their ids are,
// which is how the tests provoke a merge.
VeskoNotificationItem summary(QString id, QString date, int minute, QString text = QStringLiteral("итоги"))
{
    VeskoNotificationItem item;
    item.id = std::move(id);
    item.type = VeskoNotificationType::DailySummary;
    item.title = QStringLiteral("Итоги дня");
    // The body must be copied before the text is moved into the metadata below; in the other order
    // it would get a moved-from string.
    item.body = text;
    item.icon = QStringLiteral("text.document");
    item.createdAt = at(minute);
    item.metadata = VeskoNotificationMetadata{};
    item.metadata->summaryDate = std::move(date);
    item.metadata->summaryText = std::move(text);
    return item;
}

// Leaves metadata unset, so the read key falls back to "item:" and the lower-cased id. Items from
// here merge only when their ids match.
VeskoNotificationItem plain(QString id, int minute, VeskoNotificationType type = VeskoNotificationType::SystemUpdate)
{
    VeskoNotificationItem item;
    item.id = std::move(id);
    item.type = type;
    item.title = QStringLiteral("t");
    item.createdAt = at(minute);
    return item;
}

// The condition stays empty because the tests hand these definitions over as already unlocked;
// only category, title and notification text matter to them.
AchievementDefinition definition(QString id, AchievementCategory category = AchievementCategory::Streak)
{
    AchievementDefinition d;
    d.id = std::move(id);
    d.category = category;
    d.title = QStringLiteral("Неделя подряд");
    d.notification = QStringLiteral("Семь дней подряд");
    return d;
}

QStringList ids(const std::vector<VeskoNotificationItem> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item.id;
    return list;
}

// Writes the list straight into the settings, past the manager, so that a test can prepare what a
// manager finds when it loads an owner.
void store(TypedSettings &settings, const QString &key, const std::vector<VeskoNotificationItem> &items)
{
    settings.setValue(key, QByteArray::fromStdString(toJson(items).dump()));
}

} // namespace

TEST(NotificationManager, AStoredListOfSixtyLoadsAsItsFirstFiftyInStoredOrder)
{
    TypedSettings settings;
    std::vector<VeskoNotificationItem> stored;
    for (int n = 0; n < 60; ++n)
        stored.push_back(plain(QStringLiteral("n%1").arg(n), n)); // oldest first: no re-ordering on load
    store(settings, NotificationManager::listKey(kOwner), stored);
    // The list was stored under the lower-case ID and the manager gets the upper-case one, so
    // finding it shows that the owner is normalised first. The last argument says whether
    // achievements are shown.
    NotificationManager manager(settings, kOwner.toUpper(), true);
    // The cap keeps the front of the stored list. Were loading to sort newest first, n59 would be
    // in front instead of n0.
    ASSERT_EQ(manager.notifications().size(), 50u);
    EXPECT_EQ(manager.notifications().front().id, "n0");
    EXPECT_EQ(manager.notifications().back().id, "n49");
    EXPECT_EQ(manager.ownerID(), kOwner);
    // Loading ends with a save: the list is written back capped.
    EXPECT_EQ(notificationItemsFromJson(Json::parse(settings.dataValue(NotificationManager::listKey(kOwner)).toStdString())).size(), 50u);
}

TEST(NotificationManager, ARepeatedSummaryKeepsItsIdAndReadMarkAndTakesTheNewText)
{
    TypedSettings settings;
    NotificationManager manager(settings, kOwner, false);
    // Both summaries have the key "summary:2026-03-01". The first is read before the second
    // arrives, so the merge has a read mark to preserve while body and time move on to minute 5.
    manager.addNotification(summary("first", "2026-03-01", 1, "старый"));
    manager.markRead("first");
    EXPECT_EQ(manager.unreadCount(), 0);
    manager.addNotification(summary("second", "2026-03-01", 5, "новый"));
    ASSERT_EQ(manager.notifications().size(), 1u);
    const auto &item = manager.notifications().front();
    EXPECT_EQ(item.id, "first");
    EXPECT_TRUE(item.isRead);
    EXPECT_EQ(item.body, "новый");
    EXPECT_EQ(item.createdAt, at(5));
    EXPECT_EQ(manager.unreadCount(), 0);
    // Reading puts the key in both sets, once.
    EXPECT_EQ(manager.reads().readKeys, (QSet<QString>{"summary:2026-03-01"}));
    EXPECT_EQ(manager.reads().pendingKeys, (QSet<QString>{"summary:2026-03-01"}));
    // The revision counts real changes. Marking an item that is read already, or an id that is not
    // in the list, must leave it alone.
    const qint64 revision = manager.revision();
    manager.markRead("first");
    manager.markRead("nobody");
    EXPECT_EQ(manager.revision(), revision);
}

TEST(NotificationManager, AKeyReadBeforeArrivesReadAndIsNoNewReceipt)
{
    TypedSettings settings;
    NotificationManager::ReadCache reads;
    // Only readKeys is filled: the read is known and has no receipt outstanding. The arriving
    // summary takes its read mark from here, and pendingKeys must stay empty, since nothing was
    // read on this side.
    reads.readKeys = {"summary:2026-02-01"};
    settings.setValue(NotificationManager::readsKey(kOwner), NotificationManager::encodeReads(reads));
    NotificationManager manager(settings, kOwner, false);
    manager.addNotification(summary("late", "2026-02-01", 0));
    EXPECT_TRUE(manager.notifications().front().isRead);
    EXPECT_TRUE(manager.reads().pendingKeys.isEmpty());
}

TEST(NotificationManager, OrderIsNewestFirstTiesByReadKeyAndTheCapDropsTheOldest)
{
    TypedSettings settings;
    NotificationManager manager(settings, kOwner, true);
    // Three items share minute 10, so their read keys decide: "achievement:w1" comes before
    // "item:i", and that before "summary:2026-03-01". This gives a, i, s although they were added
    // as s, i, a.
    manager.addNotification(summary("s", "2026-03-01", 10));
    manager.addNotification(plain("i", 10));
    VeskoNotificationItem achievement = plain("a", 10, VeskoNotificationType::Achievement);
    achievement.metadata = VeskoNotificationMetadata{};
    achievement.metadata->achievementId = "w1";
    manager.addNotification(achievement);
    manager.addNotification(plain("oldest", 0));
    VeskoNotificationItem undated = plain("undated", 0);
    // This text does not parse as a date, so the item sorts behind every dated one, even "oldest"
    // at minute 0.
    undated.createdAt = "05.03.2025";
    manager.addNotification(undated);
    EXPECT_EQ(ids(manager.notifications()), (QStringList{"a", "i", "s", "oldest", "undated"}));

    // Five items plus 47 newer ones make 52, two over the cap. "undated" and "oldest" fall off the
    // end, which leaves the 47 with a, i and s behind them.
    for (int n = 0; n < 47; ++n)
        manager.addNotification(plain(QStringLiteral("f%1").arg(n), 20 + n));
    ASSERT_EQ(manager.notifications().size(), 50u);
    EXPECT_EQ(manager.notifications().back().id, "s"); // the two oldest went
    const qint64 revision = manager.revision();
    // At 08:55 this item is older than the whole full list, so it is added, sorted last and cut
    // off again within one call.
    manager.addNotification(plain("older", -5));
    EXPECT_EQ(manager.notifications().size(), 50u);
    EXPECT_FALSE(ids(manager.notifications()).contains("older"));
    EXPECT_EQ(manager.revision(), revision + 1); // still a change, still saved
}

TEST(NotificationManager, BadCachesAreIgnoredAndAGoodListRewritesTheReadCache)
{
    TypedSettings settings;
    // The cache has no pendingKeys, so it does not decode and counts as absent. The read mark on
    // the stored item then supplies "item:r", and the rebuilt cache is saved in place of the bad
    // one.
    settings.setValue(NotificationManager::readsKey(kOwner), QByteArray("{\"readKeys\":[]}"));
    std::vector<VeskoNotificationItem> stored{plain("r", 1)};
    stored[0].isRead = true;
    store(settings, NotificationManager::listKey(kOwner), stored);
    NotificationManager manager(settings, kOwner, true);
    EXPECT_EQ(manager.reads().readKeys, (QSet<QString>{"item:r"}));
    EXPECT_EQ(NotificationManager::decodeReads(settings.dataValue(NotificationManager::readsKey(kOwner))), manager.reads());

    TypedSettings broken;
    // A numeric id makes the whole list undecodable. The manager starts empty and must not save
    // that emptiness over the stored bytes.
    broken.setValue(NotificationManager::listKey(kOwner), QByteArray("[{\"id\":1}]"));
    NotificationManager empty(broken, kOwner, true);
    EXPECT_TRUE(empty.notifications().empty());
    EXPECT_EQ(broken.dataValue(NotificationManager::listKey(kOwner)), QByteArray("[{\"id\":1}]")); // nothing written
}

TEST(NotificationManager, TheEarlierUpperCaseKeyIsReadOnceAndKept)
{
    TypedSettings settings;
    const QString upper = NotificationManager::listKey(kOwner.toUpper());
    // The list exists only under the key made from the upper-case ID. Switching to the lower-case
    // owner has to find it there, write it under the current key and leave the earlier entry in
    // place.
    store(settings, upper, {plain("old", 1)});
    NotificationManager manager(settings, std::nullopt, true);
    manager.setOwner(kOwner);
    EXPECT_EQ(ids(manager.notifications()), QStringList{"old"});
    EXPECT_TRUE(settings.contains(NotificationManager::listKey(kOwner)));
    EXPECT_TRUE(settings.contains(upper));
}

// Switching owners swaps the whole list and its read state. Each account's data is saved under its
// own key, so going away, signing out and restarting must bring back the same items, marks and
// receipts.
TEST(NotificationManager, AccountsAThenBThenAKeepBothAcrossARestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    const QString b = QStringLiteral("b-account");
    {
        // The inner block ends the life of settings and manager, so the second half can know only
        // what reached the file.
        TypedSettings settings(path);
        NotificationManager manager(settings, std::nullopt, false);
        manager.addNotification(plain("lost", 1)); // without owner: memory only
        manager.setOwner(kOwner);
        EXPECT_TRUE(manager.notifications().empty());
        manager.addNotification(summary("a1", "2026-03-01", 1));
        manager.addNotification(plain("a2", 2));
        manager.markRead("a1");
        manager.setOwner(b);
        EXPECT_TRUE(manager.notifications().empty());
        manager.addNotification(plain("b1", 3));
        // Returning with the upper-case spelling must reach the same account. The list is newest
        // first, so a2 at minute 2 stands before a1, and index 1 is the item that was read.
        manager.setOwner(kOwner.toUpper());
        EXPECT_EQ(ids(manager.notifications()), (QStringList{"a2", "a1"}));
        EXPECT_TRUE(manager.notifications()[1].isRead);
        EXPECT_EQ(manager.unreadCount(), 1);
        manager.setOwner(std::nullopt); // sign-out deletes nothing
        EXPECT_TRUE(manager.notifications().empty());
    }
    TypedSettings settings(path);
    NotificationManager manager(settings, std::nullopt, false);
    manager.setOwner(b);
    EXPECT_EQ(ids(manager.notifications()), QStringList{"b1"});
    manager.setOwner(kOwner);
    EXPECT_EQ(ids(manager.notifications()), (QStringList{"a2", "a1"}));
    EXPECT_TRUE(manager.notifications()[1].isRead);
    // The receipt was never delivered, as no hook was set, so it has to survive the restart and
    // wait for a later sync.
    EXPECT_TRUE(manager.reads().pendingKeys.contains("summary:2026-03-01"));
}

TEST(NotificationManager, HiddenAchievementsTakePlacesButNeitherShowCountNorAnnounce)
{
    TypedSettings settings;
    // With false, achievements are hidden: they are stored and count towards the list's size but
    // are left out of the visible list, the unread count and the system notices.
    NotificationManager manager(settings, kOwner, false);
    QStringList posted;
    manager.postSystemNotice = [&](const QString &id, const QString &title, const QString &) { posted << id << title; };
    // A fixed clock makes the fallback time predictable. w1 has no recorded moment and gets 2
    // March 08:00; s7 has 1 March 09:15 and u 09:01, so the order is w1, s7, u.
    manager.now = [] { return QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC); };
    manager.addAchievementNotifications({definition("s7"), definition("w1", AchievementCategory::Volume)},
                                        {{"s7", "2026-03-01T09:15:00Z"}}, true);
    manager.addNotification(plain("u", 1));
    ASSERT_EQ(manager.notifications().size(), 3u);
    const auto &w1 = manager.notifications()[0];
    EXPECT_EQ(w1.createdAt, "2026-03-02T08:00:00Z"); // no recorded moment: now
    EXPECT_EQ(w1.icon, "text.quote");
    // The id is generated: 36 characters is the text form of a UUID, 32 hexadecimal digits and 4
    // hyphens, here in upper case.
    EXPECT_EQ(w1.id.size(), 36);
    EXPECT_EQ(w1.id, w1.id.toUpper());
    EXPECT_EQ(w1.metadata, (VeskoNotificationMetadata{"w1", "volume", {}, {}, {}, {}}));
    EXPECT_EQ(manager.notifications()[1].icon, "flame");
    EXPECT_EQ(ids(manager.visibleNotifications()), QStringList{"u"});
    EXPECT_EQ(manager.unreadCount(), 1);
    // Marks only what the user can see. The hidden w1 stays unread, and a second call finds
    // nothing left to change, so the revision stands still.
    manager.markAllRead();
    EXPECT_EQ(manager.unreadCount(), 0);
    EXPECT_FALSE(manager.notifications()[0].isRead);
    const qint64 revision = manager.revision();
    manager.markAllRead();
    EXPECT_EQ(manager.revision(), revision);
    EXPECT_TRUE(posted.isEmpty());

    // Unlocked again: merged by its read key, a fresh id never replaces the first.
    const QString firstId = manager.notifications()[1].id;
    manager.addAchievementNotifications({definition("s7")}, {{"s7", "2026-03-01T09:15:00Z"}}, false);
    EXPECT_EQ(manager.notifications().size(), 3u);
    EXPECT_EQ(manager.notifications()[1].id, firstId);
}

TEST(NotificationManager, ShownAchievementsPostASystemNoticeWhenAskedFor)
{
    TypedSettings settings;
    NotificationManager manager(settings, kOwner, true);
    QStringList posted;
    manager.postSystemNotice = [&](const QString &id, const QString &title, const QString &body) {
        // Only the first 18 characters of the id are kept, exactly the length of
        // "vesko.achievement."; what follows them is not compared.
        posted << id.left(18) << title << body;
    };
    // The last argument asks for a system notice. Without it the achievement still enters the
    // list, which is why two are unread at the end although one was announced.
    manager.addAchievementNotifications({definition("s7")}, {}, false);
    EXPECT_TRUE(posted.isEmpty());
    manager.addAchievementNotifications({definition("s8")}, {}, true);
    EXPECT_EQ(posted, (QStringList{"vesko.achievement.", "🏆 Неделя подряд", "Семь дней подряд"}));
    EXPECT_EQ(manager.unreadCount(), 2);
}

namespace {

// One batch as the manager offered it: the account, the keys in the batch and those of them whose
// read receipt is still to be delivered.
struct HookCall {
    QString owner;
    QStringList keys;
    QStringList pending;
};

/// Scripted read-state hook: answers each batch with its pending keys, or as told.
struct FakeReadHook {
    std::vector<HookCall> calls;
    std::function<QSet<QString>(const HookCall &)> answer = [](const HookCall &call) {
        return QSet<QString>(call.pending.begin(), call.pending.end());
    };
    bool fail = false;
    // Not owned: the event lives in the test, which has to keep it alive until the waiting calls
    // have gone through.
    AsyncEvent *gate = nullptr; // when set, each call waits for it
    int answered = 0;           // calls that have given their answer or failed

    // The returned callable refers back to this object, so later changes to answer, fail or gate
    // affect a hook that is already installed. The fake must outlive the calls made through it.
    NotificationManager::ReadStateHook hook()
    {
        // The parameters are taken by value so that the coroutine keeps its own copies while it is
        // suspended at the gate.
        return [this](QString owner, QStringList keys, QStringList pending) -> QCoro::Task<QSet<QString>> {
            calls.push_back({owner, keys, pending});
            // A copy, not a reference: another call may arrive while this one waits, and push_back
            // could then move the vector's elements.
            const HookCall call = calls.back();
            if (gate)
                co_await gate->wait();
            // Counted after the gate, so a test can tell a call that was merely asked from one
            // that has gone on to answer. A failure counts as well.
            ++answered;
            if (fail)
                throw std::runtime_error("offline");
            co_return answer(call);
        };
    }
};

// Gives each test a manager for kOwner with achievements shown and a real logger writing to a
// temporary directory, so that deferred syncs can be counted in the log. No hook is installed at
// first; a test does that when its data is ready.
class ReadSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogger::Options options;
        options.directory = dir.path();
        logger = std::make_unique<DiagnosticLogger>(options);
        manager = std::make_unique<NotificationManager>(settings, kOwner, true, logger.get());
    }
    QString logs()
    {
        // Flushes before reading, so that lines logged just before the call are in the text.
        logger->flush();
        return logger->recentLogs().value_or(QString());
    }
    // Seeds a second account with count keys, each both read and pending, and then switches to it,
    // because the manager picks up stored read state when it loads an owner.
    void readKeys(int count)
    {
        NotificationManager::ReadCache reads;
        // The number is padded to three digits so that text order equals number order: "item:k009"
        // sorts before "item:k010", while "k9" would sort after "k10".
        for (int n = 0; n < count; ++n)
            reads.readKeys.insert(QStringLiteral("item:k%1").arg(n, 3, 10, QLatin1Char('0')));
        // What is offered: the list's keys and the pending receipts.
        reads.pendingKeys = reads.readKeys;
        settings.setValue(NotificationManager::readsKey("other"), NotificationManager::encodeReads(reads));
        manager->setOwner("other");
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // manager goes before the logger it holds a raw pointer to and before the settings it uses.
    QTemporaryDir dir;
    TypedSettings settings;
    std::unique_ptr<DiagnosticLogger> logger;
    std::unique_ptr<NotificationManager> manager;
    FakeReadHook hook;
};

// Sets the flag only once the awaited sync has finished, which lets a test see whether a caller is
// still held. Both arguments are references used after the suspension, so they must outlive the
// task.
QCoro::Task<> syncThenMark(NotificationManager &manager, bool &done)
{
    co_await manager.syncReadState();
    done = true;
}

// Must equal the logged line exactly, since the tests count its occurrences; a reworded message
// would make the counts zero.
const QString kDeferred = QStringLiteral("Read-state sync deferred; local state and pending receipts retained");

} // namespace

TEST_F(ReadSync, WithoutAHookNothingIsOfferedAndReceiptsCollect)
{
    manager->addNotification(plain("x", 1));
    manager->markRead("x");
    // The sync has to finish without a hook and must not treat the receipt as delivered.
    runTask(manager->syncReadState());
    EXPECT_EQ(manager->reads().pendingKeys, QSet<QString>{"item:x"});
}

TEST_F(ReadSync, TwoHundredFiftyKeysGoAsHundredHundredAndFiftyAscending)
{
    // 250 keys split into batches of at most 100: k000 to k099, k100 to k199, k200 to k249. All of
    // them are pending, so each call's pending list equals its keys.
    readKeys(250);
    manager->readStateSync = hook.hook();
    runTask(manager->syncReadState());
    ASSERT_EQ(hook.calls.size(), 3u);
    EXPECT_EQ(hook.calls[0].keys.size(), 100);
    EXPECT_EQ(hook.calls[1].keys.size(), 100);
    EXPECT_EQ(hook.calls[2].keys.size(), 50);
    EXPECT_EQ(hook.calls[0].keys.front(), "item:k000");
    EXPECT_EQ(hook.calls[2].keys.back(), "item:k249");
    EXPECT_TRUE(std::is_sorted(hook.calls[1].keys.begin(), hook.calls[1].keys.end()));
    for (const auto &call : hook.calls)
        EXPECT_EQ(call.pending, call.keys);
    EXPECT_EQ(hook.calls[2].owner, "other");
    EXPECT_TRUE(manager->reads().pendingKeys.isEmpty());
    // Checks the stored cache too: clearing the receipts only in memory would offer them again
    // after a restart.
    EXPECT_EQ(NotificationManager::decodeReads(settings.dataValue(NotificationManager::readsKey("other")))->pendingKeys,
              QSet<QString>{});
}

TEST_F(ReadSync, AnAcknowledgementMarksItemsReadAndAnInvalidOneAppliesNothing)
{
    manager->addNotification(plain("a", 1));
    manager->addNotification(plain("b", 2));
    // "a" is now the one pending key, while "b" is offered as an unread key of the list. The first
    // answer below confirms "a" but names a foreign key; the second stays inside the batch but
    // leaves out "a".
    manager->markRead("a");
    // Outside the batch, or a pending key missing: nothing applied, one line logged.
    for (auto answer : std::vector<std::function<QSet<QString>(const HookCall &)>>{
             [](const HookCall &) { return QSet<QString>{"item:a", "item:zzz"}; },
             [](const HookCall &) { return QSet<QString>{"item:b"}; }}) {
        hook.answer = answer;
        manager->readStateSync = hook.hook();
        runTask(manager->syncReadState());
        EXPECT_EQ(manager->reads().pendingKeys, QSet<QString>{"item:a"});
        // Index 0 is "b", the newer item. The second answer named it, so it would be read here if
        // an invalid answer were applied in part.
        EXPECT_FALSE(manager->notifications()[0].isRead);
    }
    EXPECT_EQ(logs().count(kDeferred), 2);
    // The other party holds "b" read as well: both become read, the receipt is delivered.
    hook.answer = [](const HookCall &) { return QSet<QString>{"item:a", "item:b"}; };
    manager->readStateSync = hook.hook();
    runTask(manager->syncReadState());
    EXPECT_TRUE(manager->reads().pendingKeys.isEmpty());
    EXPECT_TRUE(manager->notifications()[0].isRead);
    EXPECT_EQ(manager->unreadCount(), 0);
    // A failing hook keeps every receipt.
    manager->readStateSync = nullptr;
    // With a hook installed, adding an item starts an exchange by itself. It is taken off while
    // "c" is prepared, so that exactly one failing exchange follows and the log count goes from 2
    // to 3.
    manager->addNotification(plain("c", 3));
    manager->markRead("c");
    hook.fail = true;
    manager->readStateSync = hook.hook();
    runTask(manager->syncReadState());
    EXPECT_EQ(manager->reads().pendingKeys, QSet<QString>{"item:c"});
    EXPECT_EQ(logs().count(kDeferred), 3);
}

TEST_F(ReadSync, CallersJoinTheRunningExchangeAndAChangeMeanwhileRunsAnotherPass)
{
    AsyncEvent gate;
    hook.gate = &gate;
    manager->readStateSync = hook.hook();
    // Adding the item starts the first exchange, with nothing pending yet. It then stands at the
    // gate, so both callers below find it running.
    manager->addNotification(plain("a", 1));
    spinUntil([&] { return !hook.calls.empty(); });
    bool firstDone = false;
    bool secondDone = false;
    auto first = syncThenMark(*manager, firstDone);
    auto second = syncThenMark(*manager, secondDone);
    manager->markRead("a"); // while the hook works
    // Gives queued work a chance to run; otherwise the callers could look unfinished merely
    // because nothing had been processed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(firstDone);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(hook.calls.size(), 1u);
    // The gate is opened once, and the second pass goes through it as well. Both callers are
    // released only after that pass has delivered "item:a".
    gate.set();
    EXPECT_TRUE(spinUntil([&] { return firstDone && secondDone; }));
    ASSERT_EQ(hook.calls.size(), 2u); // one more pass offered the new receipt
    EXPECT_EQ(hook.calls[1].pending, QStringList{"item:a"});
    EXPECT_TRUE(manager->reads().pendingKeys.isEmpty());
}

TEST_F(ReadSync, AnOwnerSwitchWhileTheHookWorksDropsItsAnswerSilently)
{
    AsyncEvent gate;
    hook.gate = &gate;
    // The answer also names "item:b", which will belong to the next account. Applied after the
    // switch, it would mark that account's item as read.
    hook.answer = [](const HookCall &) { return QSet<QString>{"item:a", "item:b"}; };
    manager->addNotification(plain("a", 1));
    manager->markRead("a");
    manager->readStateSync = hook.hook();
    manager->scheduleReadStateSync();
    ASSERT_TRUE(spinUntil([&] { return !hook.calls.empty(); })) << "the hook was never asked";
    // Taken off before the switch so that loading "next" and adding "b" start no exchange of their
    // own; the single answer counted below is then the old account's.
    manager->readStateSync = nullptr;
    manager->setOwner("next");
    manager->addNotification(plain("b", 2));
    gate.set();
    // The manager takes the answer as the hook gives it, in the same turn.
    ASSERT_TRUE(spinUntil([&] { return hook.answered == 1; })) << "the hook never answered";
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->notifications()[0].isRead);
    EXPECT_FALSE(logs().contains(kDeferred));
    // The dropped answer must not count as delivery: back in the first account, the receipt is
    // still pending.
    manager->setOwner(kOwner);
    EXPECT_EQ(manager->reads().pendingKeys, QSet<QString>{"item:a"});
}

TEST(NotificationManager, TheReadCacheRoundTripsAnyKey)
{
    NotificationManager::ReadCache reads;
    // Quotes, a backslash, control characters, Cyrillic, an empty key and a character outside the
    // 16-bit range: each needs escaping or exact UTF-8. Parsing the bytes with the JSON library as
    // well shows that the output is valid JSON and not merely readable by its own decoder.
    reads.readKeys = {"item:\"quoted\"", "item:back\\slash", QString::fromUtf8("item:\n\t\x01\x1f"), "summary:дата", "",
                      QString::fromUtf8("achievement:\xF0\x9F\x8F\x86")};
    reads.pendingKeys = {"item:\"quoted\""};
    const QByteArray encoded = NotificationManager::encodeReads(reads);
    EXPECT_EQ(NotificationManager::decodeReads(encoded), reads);
    const Json parsed = Json::parse(encoded.toStdString());
    EXPECT_EQ(parsed["readKeys"].size(), 6u);
    EXPECT_EQ(NotificationManager::decodeReads(NotificationManager::encodeReads({})), NotificationManager::ReadCache{});
    // In turn: no text, a wrong top-level type, an absent list, a number among the keys, and an
    // object in place of a list. Each must give no cache at all, not a partly filled one.
    for (const char *bad : {"", "[]", "{\"readKeys\":[]}", "{\"readKeys\":[1],\"pendingKeys\":[]}", "{\"readKeys\":[],\"pendingKeys\":{}}"})
        EXPECT_FALSE(NotificationManager::decodeReads(bad)) << bad;
}
