/*
 * Turns achievement definitions from their two sources, CSV text and JSON rows, into one form
 * whose textual condition is already parsed, and tests such conditions against a user's
 * statistics. Both sources meet in makeDefinition(), so a condition means the same wherever it
 * came from. Rows with an unknown category are dropped, while a condition that cannot be parsed
 * keeps its definition. The JSON writers and readers are pairs: key names must stay the same on
 * both sides, or stored data no longer loads.
 */
#include "achievementrecords.h"

#include <support/jsoncoding.h>

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace vesko::engagement {
namespace {

using json::Json;

// Serves lookups in both directions, so values and names must each be unique. The array size is
// written out and has to change together with the list.
constexpr std::array<std::pair<AchievementCategory, const char *>, 10> kCategoryNames{{
    {AchievementCategory::Volume, "volume"},
    {AchievementCategory::Day, "day"},
    {AchievementCategory::Week, "week"},
    {AchievementCategory::Streak, "streak"},
    {AchievementCategory::Time, "time"},
    {AchievementCategory::Speed, "speed"},
    {AchievementCategory::Active, "active"},
    {AchievementCategory::Record, "record"},
    {AchievementCategory::Goal, "goal"},
    {AchievementCategory::Cross, "cross"},
}};

// The names allowed on the left of ">=" in a condition. "goal" maps to Zero, which reads as 0
// whatever the statistics say.
constexpr std::array<std::pair<const char *, AchievementMetric>, 9> kMetricNames{{
    {"totalWords", AchievementMetric::TotalWords},
    {"todayWords", AchievementMetric::TodayWords},
    {"weekWords", AchievementMetric::WeekWords},
    {"streak", AchievementMetric::Streak},
    {"sec", AchievementMetric::SavedSeconds},
    {"wpm", AchievementMetric::Wpm},
    {"days", AchievementMetric::ActiveDays},
    {"best", AchievementMetric::BestDay},
    {"goal", AchievementMetric::Zero},
}};

// Tempo counts only once there are enough dictations for the average to mean something.
constexpr qint64 kTranscriptsForTempo = 300;

// A "\r\n" pair counts as two breaks and yields an empty line between them, which the table parser
// skips.
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

/// Trims spaces and tabs of any width, but not line breaks.
QString trimSpaces(const QString &text)
{
    // isSpace() is also true for line breaks, hence the extra test: " \n5 " becomes "\n5", not
    // "5".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace() && !isLineBreak(text[begin]))
        ++begin;
    while (end > begin && text[end - 1].isSpace() && !isLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<qint64> parseInteger(const QString &text)
{
    // Stricter than toLongLong() alone, which tolerates surrounding whitespace. "+300" and "-5"
    // pass; "3.5", "1 000" and an empty text do not. The \z anchor also refuses a trailing
    // newline, which $ would let through.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern does not limit the length, so a number beyond 64 bits is caught here through ok.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

AchievementDefinition makeDefinition(AchievementCategory category, QString id, QString title, QString condition,
                                     QString description, QString notification)
{
    AchievementDefinition definition;
    definition.id = std::move(id);
    definition.category = category;
    definition.title = std::move(title);
    // Has to come before the next line, which moves the text out of condition.
    definition.parsed = AchievementCondition::parse(condition);
    definition.condition = std::move(condition);
    definition.description = std::move(description);
    definition.notification = std::move(notification);
    return definition;
}

} // namespace

QString achievementCategoryName(AchievementCategory category)
{
    for (const auto &[value, name] : kCategoryNames) {
        if (value == category)
            return QLatin1String(name);
    }
    return {};
}

// The match is exact and case-sensitive: "day" is found, "Day" is not. Both sources of definitions
// skip a row that gets nothing here.
std::optional<AchievementCategory> achievementCategoryFromName(const QString &name)
{
    for (const auto &[value, text] : kCategoryNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

// Accepts "ios+mac" exactly, or a name and an integer around a single ">=". For example "streak >=
// 7" splits into "streak " and " 7" and becomes the metric Streak with threshold 7. Text with no
// ">=" or with two of them, or with a threshold that is not an integer, returns the condition as
// default-constructed.
AchievementCondition AchievementCondition::parse(const QString &text)
{
    AchievementCondition condition;
    if (text == QLatin1String("ios+mac")) {
        condition.kind = Kind::BothPlatforms;
        return condition;
    }
    const QStringList parts = text.split(QStringLiteral(">="));
    if (parts.size() != 2)
        return condition;
    const auto threshold = parseInteger(trimSpaces(parts[1]));
    if (!threshold)
        return condition;
    const QString name = trimSpaces(parts[0]);
    condition.kind = Kind::Metric;
    condition.threshold = threshold;
    // An unknown name still gives a usable condition, but its value is 0, so it holds only for a
    // threshold of 0 or less.
    condition.metric = AchievementMetric::Zero;
    for (const auto &[metricName, metric] : kMetricNames) {
        if (name == QLatin1String(metricName))
            condition.metric = metric;
    }
    return condition;
}

// Has a value exactly when the kind is Metric, which evaluate() relies on. Statistics that are
// absent from the record count as 0.
std::optional<qint64> AchievementCondition::currentValue(const AchievementContext &context) const
{
    if (kind != Kind::Metric)
        return std::nullopt;
    const UserStatsResponse &s = context.stats;
    switch (metric) {
    case AchievementMetric::TotalWords:
        return s.totalWords;
    case AchievementMetric::TodayWords:
        return s.todayWords;
    case AchievementMetric::WeekWords:
        return s.weekWords;
    case AchievementMetric::Streak:
        return s.currentStreak.value_or(0);
    case AchievementMetric::SavedSeconds:
        return s.totalSavedSeconds;
    case AchievementMetric::Wpm:
        // With an average of 150, 299 transcripts still give 0, and the 300th makes the value 150.
        return s.totalTranscripts >= kTranscriptsForTempo ? s.avgWpm.value_or(0) : 0;
    case AchievementMetric::ActiveDays:
        return s.totalActiveDays.value_or(0);
    case AchievementMetric::BestDay:
        return s.bestDayWords.value_or(0);
    case AchievementMetric::Zero:
        return 0;
    }
    return 0;
}

bool AchievementCondition::evaluate(const AchievementContext &context) const
{
    switch (kind) {
    case Kind::Unusable:
        return false;
    case Kind::BothPlatforms:
        return context.hasUsedBothPlatforms;
    case Kind::Metric:
        // Both dereferences depend on the kind: currentValue() returns a number for Metric, and
        // parse() sets the threshold together with that kind. Code that builds a Metric condition
        // by hand must set a threshold too. Reaching the threshold is enough: 7 satisfies "streak
        // >= 7".
        return *currentValue(context) >= *threshold;
    }
    return false;
}

// Columns are read by position: category, id, title, condition, description, notification. Further
// columns are ignored, and a row with fewer than six is skipped. Lines are split before quotes are
// looked at, so a field has to stay on one line.
std::vector<AchievementDefinition> parseAchievementTable(const QString &text)
{
    std::vector<AchievementDefinition> definitions;
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    // Starts at 1 because the first line is taken as the header, whatever it contains.
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (trimSpaces(line).isEmpty())
            continue;
        QStringList fields;
        QString field;
        bool quoted = false;
        for (const QChar c : line) {
            if (c == u'"') {
                // Quotes switch the meaning of commas and are not copied: day,"a, b" gives the two
                // fields "day" and "a, b".
                quoted = !quoted;
            } else if (c == u',' && !quoted) {
                fields.append(field);
                field.clear();
            } else {
                field.append(c);
            }
        }
        fields.append(field);
        if (fields.size() < 6)
            continue;
        for (QString &f : fields)
            f = trimSpaces(f);
        const auto category = achievementCategoryFromName(fields[0]);
        if (!category)
            continue;
        definitions.push_back(makeDefinition(*category, fields[1], fields[2], fields[3], fields[4], fields[5]));
    }
    return definitions;
}

// May return an empty list, when no row is active or no category is known; AchievementManager then
// keeps the definitions it has.
std::vector<AchievementDefinition> makeDefinitions(const std::vector<ServerAchievementRow> &rows)
{
    // Pointers into rows avoid copying each row for the sort; they are valid because rows outlives
    // this function's work.
    std::vector<const ServerAchievementRow *> active;
    for (const auto &row : rows) {
        if (row.isActive)
            active.push_back(&row);
    }
    // The stable sort keeps rows with equal sortOrder in the order they arrived, so the result
    // does not vary between runs.
    std::stable_sort(active.begin(), active.end(), [](const auto *a, const auto *b) { return a->sortOrder < b->sortOrder; });
    std::vector<AchievementDefinition> definitions;
    for (const auto *row : active) {
        const auto category = achievementCategoryFromName(row->category);
        if (!category)
            continue;
        definitions.push_back(makeDefinition(*category, row->id, row->title, row->condition, row->description, row->notification));
    }
    return definitions;
}

Json toJson(const std::vector<ServerAchievementRow> &rows)
{
    // Starting from an explicit array makes an empty list "[]"; a default Json would be null,
    // which the reader rejects.
    Json list = Json::array();
    for (const auto &row : rows) {
        // Inactive rows are written too, with their flag, and makeDefinitions() filters them again
        // after loading. The keys are those of the hosted reply, since one reader handles both.
        list.push_back({{"id", row.id.toStdString()},
                        {"category", row.category.toStdString()},
                        {"title", row.title.toStdString()},
                        {"condition", row.condition.toStdString()},
                        {"description", row.description.toStdString()},
                        {"notification", row.notification.toStdString()},
                        {"sort_order", row.sortOrder},
                        {"is_active", row.isActive}});
    }
    return list;
}

std::vector<ServerAchievementRow> achievementRowsFromJson(const Json &value)
{
    if (!value.is_array())
        throw json::DecodeError("achievement_definitions", "expected an array");
    std::vector<ServerAchievementRow> rows;
    // All or nothing: an exception from one entry discards the rows read before it, so callers
    // never see a partial table.
    for (const auto &entry : value) {
        ServerAchievementRow row;
        row.id = json::required<QString>(entry, "id");
        row.category = json::required<QString>(entry, "category");
        row.title = json::required<QString>(entry, "title");
        row.condition = json::required<QString>(entry, "condition");
        row.description = json::required<QString>(entry, "description");
        row.notification = json::required<QString>(entry, "notification");
        row.sortOrder = json::required<qint64>(entry, "sort_order");
        row.isActive = json::required<bool>(entry, "is_active");
        rows.push_back(std::move(row));
    }
    return rows;
}

Json toJson(const std::vector<UserAchievementState> &states)
{
    Json list = Json::array();
    // Each inner pair starts with a string, so nlohmann::json builds an object from the braces,
    // not a nested array.
    for (const auto &state : states)
        list.push_back({{"achievementId", state.achievementId.toStdString()}, {"unlockedAt", state.unlockedAt.toStdString()}});
    return list;
}

std::vector<UserAchievementState> achievementStatesFromJson(const Json &value)
{
    if (!value.is_array())
        throw json::DecodeError("achievements", "expected an array");
    std::vector<UserAchievementState> states;
    // The unlock time is kept as text and is not checked to be a date here.
    for (const auto &entry : value)
        states.push_back({json::required<QString>(entry, "achievementId"), json::required<QString>(entry, "unlockedAt")});
    return states;
}

} // namespace vesko::engagement
