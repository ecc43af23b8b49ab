/*
 * Decides which achievements an account has unlocked and keeps that list in the settings, one key
 * per account. Definitions start from the table built into the application, give way to rows
 * cached in the settings, and then to rows fetched from the server; an empty result does not
 * replace what is in effect. Evaluation tests the definitions still locked against a statistics
 * record, then stores and announces the new unlocks. The adapter at the end passes statistics in
 * and turns the unlocked ids back into definitions for the notification list.
 */
#include "achievementmanager.h"

#include "notificationmanager.h"

#include <support/iso8601.h>
#include <support/typedsettings.h>

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace vesko::engagement {
namespace {

const QString kUnlockedPrefix = QStringLiteral("VeskoAchievements.");

} // namespace

// The built-in table is in effect first, so definitions exist even without a cache or a
// connection. Without an account nothing is read, and the unlocked list starts empty.
AchievementManager::AchievementManager(TypedSettings &defaults, std::optional<QString> accountID, FetchRows fetchRows,
                                       QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_fetchRows(std::move(fetchRows))
    , m_definitions(builtInDefinitions())
    , m_cacheKey(cacheKeyFor(accountID))
{
    now = [] { return QDateTime::currentDateTimeUtc(); };
    if (accountID)
        loadUnlocked();
    loadCachedDefinitions();
}

const std::vector<AchievementDefinition> &AchievementManager::builtInDefinitions()
{
    // Parsed on the first call and kept for the life of the process; a resource that fails to open
    // leaves the table empty just as permanently.
    static const std::vector<AchievementDefinition> definitions = [] {
        QFile file(QStringLiteral(":/vesko/engagement/achievements.csv"));
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<AchievementDefinition>{};
        return parseAchievementTable(QString::fromUtf8(file.readAll()));
    }();
    return definitions;
}

QString AchievementManager::cacheKeyFor(const std::optional<QString> &accountID)
{
    // Lower-casing makes ids that differ only in case share one key, e.g. "AB12" and "ab12" both
    // end in "ab12".
    return kUnlockedPrefix + (accountID ? accountID->toLower() : QStringLiteral("default"));
}

void AchievementManager::loadUnlocked()
{
    QByteArray data = m_defaults.dataValue(m_cacheKey);
    if (data.isEmpty()) {
        // The list was once kept under the account's upper-case UUID.
        const QUuid uuid = QUuid::fromString(m_cacheKey.mid(kUnlockedPrefix.size()));
        // The suffix "default" is no UUID, so it gives a null one and skips this second lookup.
        // What is found here goes under the lower-case key at the next save.
        if (!uuid.isNull())
            data = m_defaults.dataValue(kUnlockedPrefix + uuid.toString(QUuid::WithoutBraces).toUpper());
    }
    if (data.isEmpty())
        return;
    try {
        // The assignment happens only after the whole list has decoded, so a throw leaves
        // m_unlocked as it was.
        m_unlocked = achievementStatesFromJson(nlohmann::json::parse(data.begin(), data.end()));
    } catch (const std::exception &) {
        return;
    }
    Q_EMIT unlockedAchievementsChanged();
}

void AchievementManager::saveUnlocked()
{
    // An empty list is written as "[]", which is not empty data, so a later load stops at this key
    // and does not try the upper-case one.
    m_defaults.setValue(m_cacheKey, QByteArray::fromStdString(toJson(m_unlocked).dump()));
}

void AchievementManager::loadCachedDefinitions()
{
    const QByteArray data = m_defaults.dataValue(kDefinitionsKey);
    if (data.isEmpty())
        return;
    std::vector<AchievementDefinition> definitions;
    try {
        // The cache holds raw rows, not definitions, so filtering, sorting and condition parsing
        // run again on each start.
        definitions = makeDefinitions(achievementRowsFromJson(nlohmann::json::parse(data.begin(), data.end())));
    } catch (const std::exception &) {
        return;
    }
    if (definitions.empty())
        return;
    m_definitions = std::move(definitions);
    Q_EMIT definitionsChanged();
}

QCoro::Task<> AchievementManager::fetchServerDefinitions()
{
    if (!m_fetchRows)
        co_return;
    // The object may be destroyed while the coroutine waits for the reply. Until self has been
    // checked after the wait, only locals may be touched.
    QPointer<AchievementManager> self(this);
    std::vector<ServerAchievementRow> rows;
    try {
        auto request = m_fetchRows();
        const nlohmann::json reply = co_await std::move(request);
        rows = achievementRowsFromJson(reply);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    auto definitions = makeDefinitions(rows);
    if (definitions.empty())
        co_return;
    m_definitions = std::move(definitions);
    // Set only by a successful fetch; definitions taken from the cache leave it false.
    m_hasLoadedServerDefinitions = true;
    m_defaults.setValue(kDefinitionsKey, QByteArray::fromStdString(toJson(rows).dump()));
    Q_EMIT definitionsChanged();
}

std::vector<AchievementDefinition> AchievementManager::evaluate(const AchievementContext &context)
{
    // Ids already unlocked are skipped, so an unlock is permanent even if the statistics later
    // fall below the threshold.
    QSet<QString> unlocked;
    for (const auto &state : m_unlocked)
        unlocked.insert(state.achievementId);
    std::vector<AchievementDefinition> selected;
    for (const auto &definition : m_definitions) {
        if (!unlocked.contains(definition.id) && definition.evaluate(context)) {
            selected.push_back(definition);
            // A table that repeats an id unlocks it once.
            unlocked.insert(definition.id);
        }
    }
    if (selected.empty())
        return selected;
    // Read once, so everything unlocked by this call carries the same time.
    const QString moment = iso8601::formatPlain(now());
    for (const auto &definition : selected)
        m_unlocked.push_back({definition.id, moment});
    saveUnlocked();
    Q_EMIT unlockedAchievementsChanged();
    return selected;
}

void AchievementManager::switchAccount(std::optional<QString> accountID)
{
    const QString key = cacheKeyFor(accountID);
    if (key == m_cacheKey)
        return;
    // Must run before m_cacheKey changes, or the old account's list would be written under the new
    // account's key.
    saveUnlocked();
    m_cacheKey = key;
    m_unlocked.clear();
    if (accountID)
        loadUnlocked();
    // Needed even after loadUnlocked(), which stays silent when nothing is stored, though the list
    // has just been cleared.
    Q_EMIT unlockedAchievementsChanged();
}

std::vector<QString> StatisticsAchievements::evaluate(const UserStatsResponse &stats, bool hasUsedBothPlatforms)
{
    std::vector<QString> ids;
    for (const auto &definition : m_achievements.evaluate({stats, hasUsedBothPlatforms}))
        ids.push_back(definition.id);
    return ids;
}

std::vector<std::pair<QString, QString>> StatisticsAchievements::unlockedAchievements() const
{
    std::vector<std::pair<QString, QString>> states;
    for (const auto &state : m_achievements.unlockedAchievements())
        states.emplace_back(state.achievementId, state.unlockedAt);
    return states;
}

void StatisticsAchievements::addAchievementNotifications(const std::vector<QString> &newlyUnlocked,
                                                         const std::map<QString, QString> &unlockedAt, bool systemNotifications)
{
    std::vector<AchievementDefinition> definitions;
    // Ids are looked up in the definitions now in effect; one that a newer table no longer
    // contains produces no notification.
    for (const QString &id : newlyUnlocked) {
        const auto &all = m_achievements.definitions();
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto &d) { return d.id == id; });
        if (it != all.end())
            definitions.push_back(*it);
    }
    m_notifications.addAchievementNotifications(definitions, unlockedAt, systemNotifications);
}

} // namespace vesko::engagement

#include "moc_achievementmanager.cpp"
