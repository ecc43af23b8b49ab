/*
 * Converts notification items to and from JSON and derives the values used to mark, order and
 * label them. Reading is strict: a missing required field or a wrong type throws
 * std::invalid_argument, and one bad entry fails a whole list. Creation times stay as text in the
 * item and are parsed only when an order or a label is needed, so a malformed time does not stop
 * an item from loading. Type names go through one table in both directions.
 */
#include "notificationrecords.h"

#include <shared/formatting.h>
#include <support/iso8601.h>

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

namespace vesko::engagement {
namespace {

using json = nlohmann::json;

// A type missing from this table would be written with an empty name, which reading then rejects
// as unknown. The array size has to grow with a new entry.
constexpr std::array<std::pair<VeskoNotificationType, const char *>, 4> kTypeNames{{
    {VeskoNotificationType::Achievement, "achievement"},
    {VeskoNotificationType::DailyGoalMet, "dailyGoalMet"},
    {VeskoNotificationType::DailySummary, "dailySummary"},
    {VeskoNotificationType::SystemUpdate, "systemUpdate"},
}};

// Tries the form with fractional seconds first, then the plain one, so both kinds of stored time
// are accepted.
std::optional<QDateTime> parseInternetDate(const QString &text)
{
    if (auto date = iso8601::parseFractional(text))
        return date;
    return iso8601::parsePlain(text);
}

// Missing, null and non-string values all throw; an empty string is accepted.
QString requiredString(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument(std::string("notification item: \"") + key + "\" is missing or not a string");
    return QString::fromStdString(it->get<std::string>());
}

// Missing and null both mean absent, but a value of another type throws and is not dropped
// silently.
std::optional<QString> optionalString(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("notification metadata: \"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

// The test is on the JSON number kind, so 12 is accepted while 12.0, parsed as floating point,
// throws.
std::optional<qint64> optionalInteger(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw std::invalid_argument(std::string("notification metadata: \"") + key + "\" is not an integer");
    return it->get<qint64>();
}

// An absent value writes no key, which optionalString reads back as absent.
void putString(json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = value->toStdString();
}

} // namespace

QString notificationTypeName(VeskoNotificationType type)
{
    for (const auto &[value, name] : kTypeNames) {
        if (value == type)
            return QLatin1String(name);
    }
    return {};
}

std::optional<VeskoNotificationType> notificationTypeFromName(const QString &name)
{
    for (const auto &[value, text] : kTypeNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

// Summaries and achievements are keyed by what they are about, not by id, so two items with
// different ids for one day share a key: a summaryDate of "2025-03-04" gives "summary:2025-03-04".
// Without that metadata they fall back to the id, lowercased so that letter case makes no
// difference.
QString VeskoNotificationItem::readKey() const
{
    if (type == VeskoNotificationType::DailySummary && metadata && metadata->summaryDate)
        return QStringLiteral("summary:") + *metadata->summaryDate;
    if (type == VeskoNotificationType::Achievement && metadata && metadata->achievementId)
        return QStringLiteral("achievement:") + *metadata->achievementId;
    return QStringLiteral("item:") + id.toLower();
}

// An unreadable time counts as the start of year 1, which places the item before those with
// ordinary dates and keeps comparisons valid.
QDateTime VeskoNotificationItem::orderingDate() const
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return parseInternetDate(createdAt).value_or(distantPast);
}

json toJson(const VeskoNotificationItem &item)
{
    json object{{"id", item.id.toStdString()},
                {"type", notificationTypeName(item.type).toStdString()},
                {"title", item.title.toStdString()},
                {"body", item.body.toStdString()},
                {"icon", item.icon.toStdString()},
                {"createdAt", item.createdAt.toStdString()},
                {"isRead", item.isRead}};
    // Metadata with no fields set is still written, as an empty object, so it reads back as
    // present and not as missing.
    if (item.metadata) {
        const VeskoNotificationMetadata &m = *item.metadata;
        json meta = json::object();
        putString(meta, "achievementId", m.achievementId);
        putString(meta, "achievementCategory", m.achievementCategory);
        putString(meta, "summaryDate", m.summaryDate);
        putString(meta, "summaryText", m.summaryText);
        if (m.summaryWords)
            meta["summaryWords"] = *m.summaryWords;
        if (m.summaryNotes)
            meta["summaryNotes"] = *m.summaryNotes;
        object["metadata"] = std::move(meta);
    }
    return object;
}

VeskoNotificationItem notificationItemFromJson(const json &value)
{
    if (!value.is_object())
        throw std::invalid_argument("notification item: not an object");
    VeskoNotificationItem item;
    item.id = requiredString(value, "id");
    const QString typeName = requiredString(value, "type");
    const auto type = notificationTypeFromName(typeName);
    // An unknown type name is an error, since the item has no value to hold it.
    if (!type)
        throw std::invalid_argument("notification item: unknown type \"" + typeName.toStdString() + "\"");
    item.type = *type;
    item.title = requiredString(value, "title");
    item.body = requiredString(value, "body");
    item.icon = requiredString(value, "icon");
    item.createdAt = requiredString(value, "createdAt");
    const auto read = value.find("isRead");
    if (read == value.end() || !read->is_boolean())
        throw std::invalid_argument("notification item: \"isRead\" is missing or not a Boolean");
    item.isRead = read->get<bool>();
    const auto meta = value.find("metadata");
    // An explicit null is treated like a missing key; any other non-object throws.
    if (meta != value.end() && !meta->is_null()) {
        if (!meta->is_object())
            throw std::invalid_argument("notification item: \"metadata\" is not an object");
        VeskoNotificationMetadata m;
        m.achievementId = optionalString(*meta, "achievementId");
        m.achievementCategory = optionalString(*meta, "achievementCategory");
        m.summaryDate = optionalString(*meta, "summaryDate");
        m.summaryText = optionalString(*meta, "summaryText");
        m.summaryWords = optionalInteger(*meta, "summaryWords");
        m.summaryNotes = optionalInteger(*meta, "summaryNotes");
        item.metadata = std::move(m);
    }
    return item;
}

json toJson(const std::vector<VeskoNotificationItem> &items)
{
    // Starts as an array so that an empty list becomes [] and not null, which
    // notificationItemsFromJson would reject.
    json list = json::array();
    for (const auto &item : items)
        list.push_back(toJson(item));
    return list;
}

std::vector<VeskoNotificationItem> notificationItemsFromJson(const json &value)
{
    if (!value.is_array())
        throw std::invalid_argument("notification list: not an array");
    std::vector<VeskoNotificationItem> items;
    items.reserve(value.size());
    for (const auto &entry : value)
        items.push_back(notificationItemFromJson(entry));
    return items;
}

// Compares calendar days in the given zone, not elapsed hours: at 00:10 an item created 20 minutes
// earlier, at 23:50, is already labelled as yesterday. An unreadable time gives an empty label.
QString notificationDateLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone)
{
    const auto created = parseInternetDate(createdAt);
    if (!created)
        return {};
    const QDateTime local = created->toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("Сегодня, ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Вчера, ") + time;
    // Reached by days before yesterday and also by days after today; the label shows no year.
    return russianLocale().toString(local, QStringLiteral("d MMM, HH:mm"));
}

} // namespace vesko::engagement
