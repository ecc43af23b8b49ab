/*
 * Checks how achievement definitions are chosen, cached and matched against word totals and
 * streaks, and how unlocks are kept per account and passed on as notifications. The rows built
 * here reach a manager in two ways: written to the settings before it is constructed, or returned
 * by a fake table when it fetches. Whatever persists is observed through the same settings object,
 * by reading keys, evaluating again or building a second manager on it.
 */
#include <engagement/achievementmanager.h>
#include <engagement/notificationmanager.h>

#include <support/typedsettings.h>

#include "coroutinetest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace vesko;
using namespace vesko::engagement;
using namespace vesko::test;
using Json = nlohmann::json;

namespace {

// Contains letters, so kAccount.toUpper() is a different string for the same account; the tests
// use both spellings to show that the cache key is the lower-case one.
const QString kAccount = QStringLiteral("0d4a6f1c-2b1e-4c1b-9a8e-2f3d4c5b6a79");
// Fixed and in UTC, so an unlock time can be compared as the exact text 2026-03-01T09:15:00Z in
// any time zone.
const QDateTime kMoment(QDate(2026, 3, 1), QTime(9, 15), Qt::UTC);

// The defaults give a row the manager accepts; a test changes only the field it is about, such as
// the category or the active flag.
Json rowJson(const char *id, const char *condition, qint64 order = 1, const char *category = "volume", bool active = true)
{
    return {{"id", id},           {"category", category}, {"title", std::string("T") + id}, {"condition", condition},
            {"description", "d"}, {"notification", "n"},  {"sort_order", order},             {"is_active", active}};
}

/// The hosted table as the fetch reads it; a null reply fails the request.
struct FakeTable {
    // Read when a request runs, not when fetch() is called, so one manager can get a different
    // answer from each fetch.
    std::optional<Json> reply;
    int requests = 0;
    // The returned function keeps a pointer to this table, so the table must outlive the manager
    // that is given it.
    AchievementManager::FetchRows fetch()
    {
        return [this]() -> QCoro::Task<Json> {
            // Counted before the possible throw, so failed requests are included.
            ++requests;
            if (!reply)
                throw std::runtime_error("offline");
            co_return *reply;
        };
    }
};

AchievementContext words(qint64 total)
{
    AchievementContext context;
    context.stats.totalWords = total;
    return context;
}

// Keeps the order of the input, so comparing the result also checks the sorting.
QStringList idsOf(const std::vector<AchievementDefinition> &definitions)
{
    QStringList ids;
    for (const auto &d : definitions)
        ids << d.id;
    return ids;
}

} // namespace

TEST(AchievementManager, TheAuthoredTableLoadsWithEveryConditionUsableAndIdsUnique)
{
    const auto &builtIn = AchievementManager::builtInDefinitions();
    // Stops here on an empty or very short table, where the loop below would prove little.
    ASSERT_GE(builtIn.size(), 10u);
    QSet<QString> ids;
    for (const auto &d : builtIn) {
        EXPECT_NE(d.parsed.kind, AchievementCondition::Kind::Unusable) << d.id.toStdString();
        EXPECT_FALSE(d.title.isEmpty() || d.notification.isEmpty()) << d.id.toStdString();
        EXPECT_FALSE(ids.contains(d.id)) << d.id.toStdString();
        ids.insert(d.id);
    }
    TypedSettings settings;
    AchievementManager manager(settings, std::nullopt);
    EXPECT_EQ(manager.definitions(), builtIn);
    EXPECT_EQ(manager.cacheKey(), "VeskoAchievements.default");
}

TEST(AchievementManager, UnlocksOnceInDefinitionOrderWithOneSharedMoment)
{
    TypedSettings settings;
    // The array order is c, a, b, z while sort_order says a, b, c, z, so the order of the unlocks
    // cannot come from the array.
    settings.setValue(AchievementManager::kDefinitionsKey,
                      QByteArray::fromStdString(Json::array({rowJson("c", "totalWords>=30", 3), rowJson("a", "totalWords>=10", 1),
                                                             rowJson("b", "totalWords>=20", 2), rowJson("z", "totalWords>=99", 4)})
                                                    .dump()));
    AchievementManager manager(settings, kAccount.toUpper());
    manager.now = [] { return kMoment; };
    EXPECT_EQ(manager.cacheKey(), "VeskoAchievements." + kAccount);
    EXPECT_FALSE(manager.hasLoadedServerDefinitions()); // cached rows do not count as fetched
    // 30 words meet >=10, >=20 and, exactly at the limit, >=30, but not >=99, so z stays locked.
    EXPECT_EQ(idsOf(manager.evaluate(words(30))), (QStringList{"a", "b", "c"}));
    ASSERT_EQ(manager.unlockedAchievements().size(), 3u);
    for (const auto &state : manager.unlockedAchievements())
        EXPECT_EQ(state.unlockedAt, "2026-03-01T09:15:00Z");
    // The stored bytes are compared after a second evaluation with the same total, which must
    // neither unlock again nor change the saved times.
    const QByteArray saved = settings.dataValue(manager.cacheKey());
    EXPECT_TRUE(manager.evaluate(words(30)).empty());
    EXPECT_EQ(settings.dataValue(manager.cacheKey()), saved);
}

TEST(AchievementManager, SwitchingAccountsSavesAndLoadsAndSignOutLoadsNothing)
{
    TypedSettings settings;
    const QString other = QStringLiteral("b-account");
    // An earlier form kept the array under the upper-case UUID.
    settings.setValue("VeskoAchievements." + kAccount.toUpper(),
                      QByteArray::fromStdString(toJson(std::vector<UserAchievementState>{{"old", "2026-01-01T00:00:00Z"}}).dump()));
    // Starts without an account, so the state is loaded by switchAccount and not by the
    // constructor.
    AchievementManager manager(settings, std::nullopt);
    manager.switchAccount(kAccount.toUpper());
    ASSERT_EQ(manager.unlockedAchievements().size(), 1u);
    EXPECT_FALSE(settings.contains("VeskoAchievements." + kAccount)); // nothing written on load
    manager.switchAccount(kAccount); // same account in other letter case: nothing
    EXPECT_FALSE(settings.contains("VeskoAchievements." + kAccount));
    // Leaving the account is what saves it: the state read from the upper-case key is now written
    // under the lower-case one, and the other account starts empty.
    manager.switchAccount(other);
    EXPECT_TRUE(settings.contains("VeskoAchievements." + kAccount));
    EXPECT_TRUE(manager.unlockedAchievements().empty());
    manager.switchAccount(kAccount);
    EXPECT_EQ(manager.unlockedAchievements().front().achievementId, "old");
    manager.switchAccount(std::nullopt);
    EXPECT_TRUE(manager.unlockedAchievements().empty());
    EXPECT_EQ(manager.cacheKey(), "VeskoAchievements.default");
}

TEST(AchievementManager, FetchedDefinitionsReplaceAndAreCachedForTheNextLaunch)
{
    TypedSettings settings;
    FakeTable table;
    AchievementManager manager(settings, std::nullopt, table.fetch());
    // A copy, not a reference, so the later comparison would notice a change in the manager's own
    // list.
    const auto builtIn = manager.definitions();

    table.reply.reset(); // the request fails
    runTask(manager.fetchServerDefinitions());
    // Both conditions are valid; the first row is ruled out by its category and the second by
    // being inactive.
    table.reply = Json::array({rowJson("x", "totalWords>=1", 1, "extra"), rowJson("off", "totalWords>=1", 2, "volume", false)});
    runTask(manager.fetchServerDefinitions()); // nothing usable
    table.reply = Json::array({rowJson("x", "totalWords>=1"), Json{{"id", "broken"}}});
    runTask(manager.fetchServerDefinitions()); // one bad row fails the reply
    // Checked once after all three replies: none of them may replace the definitions, set the
    // loaded flag or write the cache.
    EXPECT_EQ(manager.definitions(), builtIn);
    EXPECT_FALSE(manager.hasLoadedServerDefinitions());
    EXPECT_FALSE(settings.contains(AchievementManager::kDefinitionsKey));

    table.reply = Json::array({rowJson("s2", "totalWords>=2", 2), rowJson("s1", "totalWords>=1", 1)});
    runTask(manager.fetchServerDefinitions());
    EXPECT_EQ(idsOf(manager.definitions()), (QStringList{"s1", "s2"}));
    EXPECT_TRUE(manager.hasLoadedServerDefinitions());
    EXPECT_EQ(table.requests, 4);

    // Has no fetch function, so s1 and s2 can only come from the settings; the loaded flag belongs
    // to one manager and is not cached.
    AchievementManager next(settings, std::nullopt);
    EXPECT_EQ(idsOf(next.definitions()), (QStringList{"s1", "s2"}));
    EXPECT_FALSE(next.hasLoadedServerDefinitions());
}

TEST(AchievementManager, StatisticsUnlockHiddenNotificationItems)
{
    TypedSettings settings;
    settings.setValue(AchievementManager::kDefinitionsKey,
                      QByteArray::fromStdString(Json::array({rowJson("w1", "totalWords>=1", 1, "volume"),
                                                             rowJson("s3", "streak>=3", 2, "streak")})
                                                    .dump()));
    AchievementManager achievements(settings, kAccount);
    achievements.now = [] { return kMoment; };
    NotificationManager notifications(settings, kAccount, false);
    StatisticsAchievements bridge(achievements, notifications);

    UserStatsResponse stats;
    stats.totalWords = 5;
    stats.currentStreak = 3;
    // 5 words meet >=1 and a streak of 3 just meets >=3, so both rows unlock in one evaluation and
    // share its time.
    const auto newly = bridge.evaluate(stats, false);
    EXPECT_EQ(newly, (std::vector<QString>{"w1", "s3"}));
    std::map<QString, QString> unlockedAt;
    for (const auto &[id, at] : bridge.unlockedAchievements())
        unlockedAt[id] = at;
    bridge.addAchievementNotifications(newly, unlockedAt, true);
    ASSERT_EQ(notifications.notifications().size(), 2u);
    EXPECT_EQ(notifications.notifications()[0].createdAt, "2026-03-01T09:15:00Z");
    // s3 comes first although w1 was unlocked ahead of it.
    EXPECT_EQ(notifications.notifications()[0].readKey(), "achievement:s3"); // one moment: by read key
    // The two items are stored, yet hidden ones neither show nor add to the unread count.
    EXPECT_TRUE(notifications.visibleNotifications().empty());
    EXPECT_EQ(notifications.unreadCount(), 0);
    EXPECT_TRUE(bridge.evaluate(stats, false).empty());
}
