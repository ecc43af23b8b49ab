/*
 * Turns one day's summary into a notification: the service is asked for the day, the reply becomes
 * an in-app item, and once that item was added the entry that stands for the day is looked up in
 * the list. A failed request ends as a log line and an empty result, so the result alone does not
 * tell it from a day without a summary.
 */
#include "dailysummary.h"

#include "diagnosticlogger.h"
#include "iso8601.h"

#include <service/servicerecords.h>
#include <service/veskoapiclient.h>
#include <service/veskoapierror.h>
#include <support/graphemes.h>

namespace vesko::engagement {

namespace {

constexpr int kSummaryBodyCharacters = 120;

QString dailySummaryFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// The logger is held by reference across the request, so it must live until the coroutine has
// finished.
QCoro::Task<std::optional<DailySummaryItem>> fetchDailySummary(VeskoAPIClient client, QString baseURL, QString token,
                                                               QString date, DiagnosticLogger &logger)
{
    const QString zone = VeskoAPIClient::currentTimeZoneId();
    std::exception_ptr failure;
    try {
        DailySummaryResponse reply = co_await client.requestDailySummary(baseURL, token, date, zone);
        co_return std::move(reply.summary);
    } catch (...) {
        failure = std::current_exception();
    }
    logger.warn(QStringLiteral("DailySummary"), QStringLiteral("fetch failed: ") + dailySummaryFailure(failure));
    co_return std::nullopt;
}

VeskoNotificationItem dailySummaryNotification(const DailySummaryItem &summary, const QDateTime &now)
{
    VeskoNotificationItem item;
    item.id = summary.id;
    item.type = VeskoNotificationType::DailySummary;
    item.title = QStringLiteral("Итоги дня");
    // A text of 120 graphemes stays whole; one of 121 is cut to 120 and gets "...". The metadata
    // below keeps the full text.
    item.body = graphemeCount(summary.text) > kSummaryBodyCharacters
                    ? graphemePrefix(summary.text, kSummaryBodyCharacters).toString() + QStringLiteral("...")
                    : summary.text;
    item.icon = QStringLiteral("text.document");
    item.createdAt = ThreadSafeISO8601Formatter::format(now);
    item.isRead = false;
    item.metadata = VeskoNotificationMetadata{};
    item.metadata->summaryDate = summary.date;
    item.metadata->summaryText = summary.text;
    return item;
}

bool opensDailySummary(const QString &type) { return type == QLatin1String("daily_summary"); }

// Searches by date and not by id, because an entry of that day that was already listed keeps its
// own id when the new item replaces it.
std::optional<VeskoNotificationItem> listedSummaryNotification(const std::vector<VeskoNotificationItem> &listed, const QString &date)
{
    for (const VeskoNotificationItem &entry : listed) {
        if (entry.metadata && entry.metadata->summaryDate == date)
            return entry;
    }
    return std::nullopt;
}

} // namespace vesko::engagement
