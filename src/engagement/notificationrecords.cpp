/*
 * Turns notification items into JSON and back, and derives an item's read key, sort moment and
 * date label. Reading is strict: a missing required field or an unknown type throws, and the list
 * reader lets the exception through, so a list is read whole or not at all. Creation dates stay as
 * text in the item and are parsed anew for each sort moment or label.
 */
#include "notificationrecords.h"

#include <shared/formatting.h>
#include <support/iso8601.h>

#include <support/jsoncoding.h>

#include <array>

namespace vesko::engagement {
namespace {

using json::Json;

// Both directions of the name mapping read this one table. The texts are what toJson writes, so
// changing one makes items stored under the old text fail to decode.
constexpr std::array<std::pair<VeskoNotificationType, const char *>, 4> kTypeNames{{
    {VeskoNotificationType::Achievement, "achievement"},
    {VeskoNotificationType::DailyGoalMet, "dailyGoalMet"},
    {VeskoNotificationType::DailySummary, "dailySummary"},
    {VeskoNotificationType::SystemUpdate, "systemUpdate"},
}};

// Tries the form with fractional seconds first, then the plain one; a text that both refuse gives
// no value.
std::optional<QDateTime> parseInternetDate(const QString &text)
{
    if (auto date = iso8601::parseFractional(text))
        return date;
    return iso8601::parsePlain(text);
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

// The match is exact and case-sensitive, so "Achievement" gives no value.
std::optional<VeskoNotificationType> notificationTypeFromName(const QString &name)
{
    for (const auto &[value, text] : kTypeNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

QString VeskoNotificationItem::readKey() const
{
    // A dated summary is named by its day: two summaries for 2024-05-01 with different ids both
    // give "summary:2024-05-01". Without the date the item falls through to its own id.
    if (type == VeskoNotificationType::DailySummary && metadata && metadata->summaryDate)
        return QStringLiteral("summary:") + *metadata->summaryDate;
    if (type == VeskoNotificationType::Achievement && metadata && metadata->achievementId)
        return QStringLiteral("achievement:") + *metadata->achievementId;
    // Lower-casing lets ids that differ only in letter case share one key.
    return QStringLiteral("item:") + id.toLower();
}

QDateTime VeskoNotificationItem::orderingDate() const
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return parseInternetDate(createdAt).value_or(distantPast);
}

Json toJson(const VeskoNotificationItem &item)
{
    Json object{{"id", item.id.toStdString()},
                {"type", notificationTypeName(item.type).toStdString()},
                {"title", item.title.toStdString()},
                {"body", item.body.toStdString()},
                {"icon", item.icon.toStdString()},
                {"createdAt", item.createdAt.toStdString()},
                {"isRead", item.isRead}};
    // The key is left out when there is no metadata, while metadata with no field set still writes
    // it.
    if (item.metadata) {
        const VeskoNotificationMetadata &m = *item.metadata;
        Json meta = Json::object();
        json::putOptional(meta, "achievementId", m.achievementId);
        json::putOptional(meta, "achievementCategory", m.achievementCategory);
        json::putOptional(meta, "summaryDate", m.summaryDate);
        json::putOptional(meta, "summaryText", m.summaryText);
        json::putOptional(meta, "summaryWords", m.summaryWords);
        json::putOptional(meta, "summaryNotes", m.summaryNotes);
        object["metadata"] = std::move(meta);
    }
    return object;
}

VeskoNotificationItem notificationItemFromJson(const Json &value)
{
    VeskoNotificationItem item;
    item.id = json::required<QString>(value, "id");
    const QString typeName = json::required<QString>(value, "type");
    const auto type = notificationTypeFromName(typeName);
    // An unknown type throws instead of taking the struct's default, which would turn the item
    // into a daily summary.
    if (!type)
        throw json::DecodeError("type", "unknown notification type \"" + typeName.toStdString() + "\"");
    item.type = *type;
    item.title = json::required<QString>(value, "title");
    item.body = json::required<QString>(value, "body");
    item.icon = json::required<QString>(value, "icon");
    item.createdAt = json::required<QString>(value, "createdAt");
    item.isRead = json::required<bool>(value, "isRead");
    if (const auto meta = json::optional<Json>(value, "metadata")) {
        VeskoNotificationMetadata m;
        m.achievementId = json::optional<QString>(*meta, "achievementId");
        m.achievementCategory = json::optional<QString>(*meta, "achievementCategory");
        m.summaryDate = json::optional<QString>(*meta, "summaryDate");
        m.summaryText = json::optional<QString>(*meta, "summaryText");
        m.summaryWords = json::optional<qint64>(*meta, "summaryWords");
        m.summaryNotes = json::optional<qint64>(*meta, "summaryNotes");
        item.metadata = std::move(m);
    }
    return item;
}

Json toJson(const std::vector<VeskoNotificationItem> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(toJson(item));
    return list;
}

std::vector<VeskoNotificationItem> notificationItemsFromJson(const Json &value)
{
    // Without this check a JSON null would pass as an empty list, and an object would be walked by
    // its values.
    if (!value.is_array())
        throw json::DecodeError("notifications", "expected an array");
    std::vector<VeskoNotificationItem> items;
    items.reserve(value.size());
    for (const auto &entry : value)
        items.push_back(notificationItemFromJson(entry));
    return items;
}

QString notificationDateLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone)
{
    const auto created = parseInternetDate(createdAt);
    if (!created)
        return {};
    // Both moments move to the same zone before their dates are compared. At UTC+3, an item of
    // 22:30 UTC on 3 March becomes 01:30 on 4 March, so a reader on 4 March sees it under today.
    const QDateTime local = created->toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("Сегодня, ") + time;
    // Calendar days count, not elapsed hours: an item of 23:59 is already yesterday's at 00:01.
    // Dates after today take the full form below.
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Вчера, ") + time;
    return russianLocale().toString(local, QStringLiteral("d MMM, HH:mm"));
}

} // namespace vesko::engagement
