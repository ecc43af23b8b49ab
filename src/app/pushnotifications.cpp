// A tapped notification that the model handles: the daily summary is fetched for the tapped
// day and opened in the dashboard as an in-app notification.
#include "appmodel.h"

#include "servicecontext.h"

#include "iso8601.h"

#include <service/servicerecords.h>
#include <service/veskoapierror.h>
#include <support/graphemes.h>

#include <QPointer>

#include <cstdio>

namespace vesko::app {

namespace {

constexpr int kSummaryBodyCharacters = 120;

/// The first `limit` user-perceived characters, or the whole text when it is not longer.
std::optional<QString> prefixIfLonger(const QString &text, int limit)
{
    if (graphemeCount(text) <= limit)
        return std::nullopt;
    return graphemePrefix(text, limit).toString();
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (...) {
    }
    return notes::noteErrorDescription(error);
}

QCoro::Task<> fetchDailySummary(QPointer<AppModel> weak, std::shared_ptr<ServiceContext> context, QString baseURL, QString token,
                                QString date, QUuid revision)
{
    if (!weak || !context)
        co_return;
    const vesko::VeskoAPIClient client = context->client(150, 180);
    const QString zone = vesko::VeskoAPIClient::currentTimeZoneId();
    DailySummaryResponse reply;
    std::exception_ptr failure;
    try {
        reply = co_await client.requestDailySummary(baseURL, token, date, zone);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QByteArray line = (QStringLiteral("[Vesko] handlePushNotificationTap failed: ") + describe(failure)).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
        co_return;
    }
    if (!weak || !weak->transcripts().isCurrentAccountRevision(revision) || !reply.summary)
        co_return;
    weak->showDailySummary(revision, *reply.summary);
}

} // namespace

void AppModel::setPendingSummaryNotification(std::optional<VeskoNotificationItem> item)
{
    m_pendingSummaryNotification = std::move(item);
    Q_EMIT pendingSummaryNotificationChanged();
    Q_EMIT changed();
}

void AppModel::handlePushNotificationTap(const QString &type, const QString &date)
{
    if (m_services.clearBadge)
        m_services.clearBadge();
    if (type != QLatin1String("daily_summary"))
        return;
    setSelectedTab(SidebarTab::Dashboard);
    const auto revision = m_services.transcripts->currentAccountRevision();
    if (!revision)
        return;
    const auto token = m_services.auth->memoryToken();
    const QString base = apiBaseURL();
    if (!token || token->isEmpty() || base.isEmpty())
        return;
    // Taps are independent: nothing cancels the request, the last answer decides.
    auto fetch = fetchDailySummary(QPointer<AppModel>(this), m_services.serviceContext, base, *token, date, *revision);
    Q_UNUSED(fetch);
}

void AppModel::showDailySummary(const QUuid &revision, const DailySummaryItem &summary)
{
    if (!m_services.transcripts->isCurrentAccountRevision(revision))
        return;
    const auto prefix = prefixIfLonger(summary.text, kSummaryBodyCharacters);
    VeskoNotificationItem item;
    item.id = summary.id;
    item.type = VeskoNotificationType::DailySummary;
    item.title = QStringLiteral("Итоги дня");
    item.body = prefix ? *prefix + QStringLiteral("...") : summary.text;
    item.icon = QStringLiteral("text.document");
    item.createdAt = ThreadSafeISO8601Formatter::format(m_services.clock->wallNow());
    item.isRead = false;
    item.metadata = VeskoNotificationMetadata{};
    item.metadata->summaryDate = summary.date;
    item.metadata->summaryText = summary.text;
    std::optional<VeskoNotificationItem> pending;
    if (m_services.notificationManager) {
        m_services.notificationManager->addNotification(item);
        for (const auto &entry : m_services.notificationManager->notifications()) {
            if (entry.metadata && entry.metadata->summaryDate == summary.date) {
                pending = entry;
                break;
            }
        }
    }
    setPendingSummaryNotification(std::move(pending));
}

} // namespace vesko::app
