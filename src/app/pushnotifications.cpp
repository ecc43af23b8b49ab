// A tapped notification that the model handles: the daily summary is fetched for the tapped
// day and opened in the dashboard as an in-app notification (which taps, and which entry, the
// engagement area decides).
#include "appmodel.h"

#include <service/servicecontext.h>

#include <engagement/dailysummary.h>
#include <service/servicerecords.h>

#include <QPointer>

namespace vesko::app {

namespace {

QCoro::Task<> openDailySummary(QPointer<AppModel> weak, std::shared_ptr<ServiceContext> context, QString baseURL, QString token,
                               QString date, QUuid revision, DiagnosticLogger *logger)
{
    if (!weak || !context)
        co_return;
    const auto summary = co_await engagement::fetchDailySummary(context->client(150, 180), baseURL, token, date, *logger);
    if (!weak || !weak->transcripts().isCurrentAccountRevision(revision) || !summary)
        co_return;
    weak->showDailySummary(revision, *summary);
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
    if (!engagement::opensDailySummary(type))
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
    auto fetch = openDailySummary(QPointer<AppModel>(this), m_services.serviceContext, base, *token, date, *revision, &logger());
    Q_UNUSED(fetch);
}

void AppModel::showDailySummary(const QUuid &revision, const DailySummaryItem &summary)
{
    if (!m_services.transcripts->isCurrentAccountRevision(revision))
        return;
    const VeskoNotificationItem item = engagement::dailySummaryNotification(summary, m_services.clock->wallNow());
    std::optional<VeskoNotificationItem> pending;
    if (m_services.notificationManager) {
        m_services.notificationManager->addNotification(item);
        pending = engagement::listedSummaryNotification(m_services.notificationManager->notifications(), summary.date);
    }
    setPendingSummaryNotification(std::move(pending));
}

} // namespace vesko::app
