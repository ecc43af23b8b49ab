#pragma once
// @brief The achievement definitions in effect (the authored table, then the cached or fetched
// hosted rows) and the account's unlocked achievements, kept per account in the defaults.
//
// StatisticsAchievements joins it to the notification list for the transcript history: each
// applied statistics record is evaluated and what it unlocks becomes notification items.

#include "achievementrecords.h"

#include <transcripts/history/transcripthistoryservice.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
} // namespace vesko

namespace vesko::engagement {

class NotificationManager;

class AchievementManager : public QObject {
    Q_OBJECT
public:
    /// Reads the hosted table's active rows by sort order; throws on failure.
    using FetchRows = std::function<QCoro::Task<nlohmann::json>()>;

    static inline const QString kDefinitionsKey = QStringLiteral("VeskoAchievementDefinitions");

    AchievementManager(TypedSettings &defaults, std::optional<QString> accountID, FetchRows fetchRows = {},
                       QObject *parent = nullptr);

    const std::vector<AchievementDefinition> &definitions() const { return m_definitions; }
    const std::vector<UserAchievementState> &unlockedAchievements() const { return m_unlocked; }
    bool hasLoadedServerDefinitions() const { return m_hasLoadedServerDefinitions; }
    const QString &cacheKey() const { return m_cacheKey; }

    /// Replaces the definitions by the hosted table's when it gives at least one; silent on failure.
    QCoro::Task<> fetchServerDefinitions();
    /// The definitions this call unlocked, in definition order, sharing one unlock moment.
    std::vector<AchievementDefinition> evaluate(const AchievementContext &context);
    void switchAccount(std::optional<QString> accountID);

    /// The authored table of the application ("achievements.csv"), read once per process.
    static const std::vector<AchievementDefinition> &builtInDefinitions();
    static QString cacheKeyFor(const std::optional<QString> &accountID);

    /// The current moment (tests set it).
    std::function<QDateTime()> now;

Q_SIGNALS:
    void definitionsChanged();
    void unlockedAchievementsChanged();

private:
    void loadUnlocked();
    void saveUnlocked();
    void loadCachedDefinitions();

    TypedSettings &m_defaults;
    FetchRows m_fetchRows;
    std::vector<AchievementDefinition> m_definitions;
    std::vector<UserAchievementState> m_unlocked;
    bool m_hasLoadedServerDefinitions = false;
    QString m_cacheKey;
};

/// The transcript history's view of the two managers.
class StatisticsAchievements final : public TranscriptAchievements {
public:
    StatisticsAchievements(AchievementManager &achievements, NotificationManager &notifications)
        : m_achievements(achievements), m_notifications(notifications)
    {
    }
    bool hasLoadedServerDefinitions() const override { return m_achievements.hasLoadedServerDefinitions(); }
    QCoro::Task<> loadServerDefinitions() override { return m_achievements.fetchServerDefinitions(); }
    std::vector<QString> evaluate(const UserStatsResponse &stats, bool hasUsedBothPlatforms) override;
    std::vector<std::pair<QString, QString>> unlockedAchievements() const override;
    void addAchievementNotifications(const std::vector<QString> &newlyUnlocked, const std::map<QString, QString> &unlockedAt,
                                     bool systemNotifications) override;

private:
    AchievementManager &m_achievements;
    NotificationManager &m_notifications;
};

} // namespace vesko::engagement
