#pragma once
// @brief The records of the in-app notification list: items, their JSON form in the owner's
// cache, the read key that names one notification across merges, and the row's date label.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vesko::engagement {

enum class VeskoNotificationType { Achievement, DailyGoalMet, DailySummary, SystemUpdate };

/// "achievement", "dailyGoalMet", "dailySummary", "systemUpdate".
QString notificationTypeName(VeskoNotificationType type);
std::optional<VeskoNotificationType> notificationTypeFromName(const QString &name);

struct VeskoNotificationMetadata {
    std::optional<QString> achievementId;
    std::optional<QString> achievementCategory;
    std::optional<QString> summaryDate;
    std::optional<QString> summaryText;
    std::optional<qint64> summaryWords;
    std::optional<qint64> summaryNotes;
    bool operator==(const VeskoNotificationMetadata &) const = default;
};

struct VeskoNotificationItem {
    QString id;
    VeskoNotificationType type = VeskoNotificationType::DailySummary;
    QString title;
    QString body;
    QString icon;
    QString createdAt;
    bool isRead = false;
    std::optional<VeskoNotificationMetadata> metadata;
    bool operator==(const VeskoNotificationItem &) const = default;

    /// "summary:<date>" for a dated daily summary, "achievement:<id>" for an achievement with
    /// its definition, else "item:" + the lower-cased id.
    QString readKey() const;
    /// The moment of `createdAt`; the distant past when it is no internet date-time, so such
    /// items sort after every dated one.
    QDateTime orderingDate() const;
};

nlohmann::json toJson(const VeskoNotificationItem &item);
/// Throws json::DecodeError naming the fault when `value` is no item (a required key missing
/// or mistyped, an unknown type).
VeskoNotificationItem notificationItemFromJson(const nlohmann::json &value);
nlohmann::json toJson(const std::vector<VeskoNotificationItem> &items);
/// One bad item fails the whole list (json::DecodeError).
std::vector<VeskoNotificationItem> notificationItemsFromJson(const nlohmann::json &value);

/// A row's date: "Сегодня, 09:05", "Вчера, 09:05" or "3 мар., 09:05" in `zone` as of `now`;
/// empty when `createdAt` is no ISO 8601 internet date-time.
QString notificationDateLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone);

} // namespace vesko::engagement
