#pragma once
// @brief Achievements as data: the categories, the condition language ("totalWords >= 1000",
// "ios+mac"), the authored table's CSV lines, the hosted table's rows and the per-account
// record of unlocked achievements.
//
// A condition that does not parse stays in the list but can never be met, so a bad row in
// either table costs one achievement and nothing else.

#include <shared/servicereplies.h>

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vesko::engagement {

enum class AchievementCategory { Volume, Day, Week, Streak, Time, Speed, Active, Record, Goal, Cross };

/// "volume" … "cross".
QString achievementCategoryName(AchievementCategory category);
/// Exact, case-sensitive; nothing for any other text.
std::optional<AchievementCategory> achievementCategoryFromName(const QString &name);

struct AchievementContext {
    UserStatsResponse stats;
    bool hasUsedBothPlatforms = false;
};

/// The statistics figure a metric condition reads.
enum class AchievementMetric { TotalWords, TodayWords, WeekWords, Streak, SavedSeconds, Wpm, ActiveDays, BestDay, Zero };

/// A parsed condition: "ios+mac", "<metric> >= <integer>", or unusable (never met).
struct AchievementCondition {
    enum class Kind { Unusable, BothPlatforms, Metric };
    Kind kind = Kind::Unusable;
    AchievementMetric metric = AchievementMetric::Zero;
    std::optional<qint64> threshold;

    static AchievementCondition parse(const QString &text);
    bool evaluate(const AchievementContext &context) const;
    /// The metric's value for a metric condition; nothing otherwise.
    std::optional<qint64> currentValue(const AchievementContext &context) const;
    bool operator==(const AchievementCondition &) const = default;
};

struct AchievementDefinition {
    QString id;
    AchievementCategory category = AchievementCategory::Volume;
    QString title;
    QString condition; ///< as read
    QString description;
    QString notification;
    AchievementCondition parsed;

    bool evaluate(const AchievementContext &context) const { return parsed.evaluate(context); }
    std::optional<qint64> threshold() const { return parsed.threshold; }
    bool operator==(const AchievementDefinition &) const = default;
};

/// One row of the hosted table "achievement_definitions" (and of its local cache).
struct ServerAchievementRow {
    QString id;
    QString category; ///< not validated when decoding
    QString title;
    QString condition;
    QString description;
    QString notification;
    qint64 sortOrder = 0;
    bool isActive = true;
    bool operator==(const ServerAchievementRow &) const = default;
};

/// One unlocked achievement of an account.
struct UserAchievementState {
    QString achievementId;
    QString unlockedAt; ///< ISO 8601, UTC, whole seconds
    bool operator==(const UserAchievementState &) const = default;
};

/// The authored table: a header line, then "category,id,title,condition,description,notification"
/// lines; double quotes switch quoting (a comma inside them stays), short lines and unknown
/// categories are skipped. The file's order is kept.
std::vector<AchievementDefinition> parseAchievementTable(const QString &text);

/// Active rows with a known category, by sort order (ties keep their order); conditions are
/// parsed as received, untrimmed.
std::vector<AchievementDefinition> makeDefinitions(const std::vector<ServerAchievementRow> &rows);

nlohmann::json toJson(const std::vector<ServerAchievementRow> &rows);
/// All eight keys are required; one bad row fails the list (json::DecodeError).
std::vector<ServerAchievementRow> achievementRowsFromJson(const nlohmann::json &value);
nlohmann::json toJson(const std::vector<UserAchievementState> &states);
/// Both keys are required; one bad entry fails the list (json::DecodeError).
std::vector<UserAchievementState> achievementStatesFromJson(const nlohmann::json &value);

} // namespace vesko::engagement
