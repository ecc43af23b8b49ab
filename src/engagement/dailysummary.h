#pragma once
// @brief The daily summary a tapped notification opens: which taps open one, fetched from the
// service for the day, the in-app notification it becomes and the listed entry that stays
// pending for the dashboard.

#include "notificationrecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesko {
class DiagnosticLogger;
class VeskoAPIClient;
struct DailySummaryItem;
} // namespace vesko

namespace vesko::engagement {

/// Whether a tapped push notification of `type` opens the day's summary ("daily_summary").
bool opensDailySummary(const QString &type);

/// The summary of `date` in this computer's time zone, or nothing when the service has none or
/// the request fails; a failure is written to `logger`, the token never.
QCoro::Task<std::optional<DailySummaryItem>> fetchDailySummary(VeskoAPIClient client, QString baseURL, QString token,
                                                               QString date, DiagnosticLogger &logger);

/// "Итоги дня" with the summary's first 120 characters (as the user counts them) as its body,
/// unread, created `now`.
VeskoNotificationItem dailySummaryNotification(const DailySummaryItem &summary, const QDateTime &now);

/// The listed notification of the summary of `date` once it was added: the list may have kept
/// an entry of that day in its place (read or not), which is the one to open.
std::optional<VeskoNotificationItem> listedSummaryNotification(const std::vector<VeskoNotificationItem> &listed, const QString &date);

} // namespace vesko::engagement
