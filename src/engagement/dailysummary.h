#pragma once
// @brief The daily summary a tapped notification opens: fetched from the service for the day,
// and the in-app notification it becomes.

#include "notificationrecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko {
class DiagnosticLogger;
class VeskoAPIClient;
struct DailySummaryItem;
} // namespace vesko

namespace vesko::engagement {

/// The summary of `date` in this computer's time zone, or nothing when the service has none or
/// the request fails; a failure is written to `logger`, the token never.
QCoro::Task<std::optional<DailySummaryItem>> fetchDailySummary(VeskoAPIClient client, QString baseURL, QString token,
                                                               QString date, DiagnosticLogger &logger);

/// "Итоги дня" with the summary's first 120 characters (as the user counts them) as its body,
/// unread, created `now`.
VeskoNotificationItem dailySummaryNotification(const DailySummaryItem &summary, const QDateTime &now);

} // namespace vesko::engagement
