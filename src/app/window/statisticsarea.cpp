/*
 * Feeds the statistics and tempo pages from the application model and tells them when to look
 * again. Model signals are passed on as changed; activation of the application and a new system
 * time zone also ask for a refresh. The bell's list, in the second half, looks up the notification
 * service on each call and behaves as an empty list without one. Opening a summary stores the item
 * in the model, and pendingSummary() reads it back from there.
 */
#include "statisticsarea.h"

#include <controls/theme.h>
#include <support/clock.h>

#include <QFileInfo>
#include <QGuiApplication>

#include <time.h>

namespace vesko::app {

namespace {
const QString kLocalTime = QStringLiteral("/etc/localtime");
}

StatisticsArea::StatisticsArea(AppModel &model, QObject *parent)
    : StatisticsHost(parent)
    , m_model(model)
    , m_zoneID(QTimeZone::systemTimeZoneId())
    , m_notifications(model)
{
    // The loop works because these signals share one pointer type; a signal with other parameters
    // needs its own connect.
    for (auto signal : {&AppModel::changed, &AppModel::statisticsStateChanged, &AppModel::transcriptStatisticsChanged,
                        &AppModel::isRecordingChanged, &AppModel::isTranscribingChanged})
        connect(&m_model, signal, this, &StatisticsHost::changed);
    connect(&m_model.features(), &FeatureState::ownerIDChanged, this, &StatisticsHost::changed);
    // The cast gives null under a plain QCoreApplication, which has no activation state to follow.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Q_EMIT refreshRequested();
        });
    }
    watchTimeZone();
    connect(&m_zoneWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // The link is replaced, not written: watch the new one and read the zone again.
        watchTimeZone();
        // The C library keeps the zone it has read; tzset makes it read the setting again before
        // the id is compared.
        tzset();
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // A file event that leaves the zone id as it was causes no refresh.
        if (zone != m_zoneID) {
            m_zoneID = zone;
            Q_EMIT changed();
            Q_EMIT refreshRequested();
        }
    });
    controls::Theme &theme = controls::Theme::instance();
    // Made last: the workspaces receive this object as their host, so the members and connections
    // above must already exist.
    m_workspace = std::make_unique<statistics::StatisticsWorkspaceModel>(
        statistics::StatisticsWorkspaceOptions{this, &Clock::system(), [&theme] { return theme.reduceMotion(); }, &m_notifications});
    m_tempo = std::make_unique<statistics::TempoWorkspaceModel>(statistics::TempoWorkspaceOptions{this, &Clock::system(), {}});
}

StatisticsArea::~StatisticsArea() = default;

// Called at start and after each file event. QFileSystemWatcher drops a path once its file is
// removed or replaced, hence the second call; the contains test keeps a path still watched from
// being added twice.
void StatisticsArea::watchTimeZone()
{
    if (QFileInfo::exists(kLocalTime) && !m_zoneWatcher.files().contains(kLocalTime))
        m_zoneWatcher.addPath(kLocalTime);
}

std::optional<QString> StatisticsArea::userID() const
{
    const auto user = m_model.auth().currentUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// --- the bell's list -------------------------------------------------------------------------

StatisticsNotifications::StatisticsNotifications(AppModel &model, QObject *parent)
    : NotificationListHost(parent)
    , m_model(model)
{
    if (NotificationListService *list = manager())
        connect(list, &NotificationListService::notificationsChanged, this, &NotificationListHost::notificationsChanged);
    connect(&m_model, &AppModel::pendingSummaryNotificationChanged, this, &NotificationListHost::pendingSummaryChanged);
}

bool StatisticsNotifications::hasDailySummary(const VeskoNotificationItem &item)
{
    return item.type == VeskoNotificationType::DailySummary && item.metadata && item.metadata->summaryText.has_value();
}

std::vector<statistics::NotificationRow> StatisticsNotifications::visibleNotifications() const
{
    std::vector<statistics::NotificationRow> rows;
    const NotificationListService *list = manager();
    if (!list)
        return rows;
    // Moment and zone are taken once, so the date labels in one list agree even if midnight passes
    // during the loop.
    const QDateTime now = m_model.services().clock->wallNow();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (const VeskoNotificationItem &item : list->visibleNotifications())
        rows.push_back({item.id, item.title, item.body, item.icon, notificationDateLabel(item.createdAt, now, zone), item.isRead,
                        hasDailySummary(item)});
    return rows;
}

int StatisticsNotifications::unreadCount() const
{
    const NotificationListService *list = manager();
    return list ? list->unreadCount() : 0;
}

void StatisticsNotifications::markRead(const QString &id)
{
    if (NotificationListService *list = manager())
        list->markRead(id);
}

void StatisticsNotifications::markAllRead()
{
    if (NotificationListService *list = manager())
        list->markAllRead();
}

QCoro::Task<> StatisticsNotifications::syncReadState()
{
    // The shared pointer is held by the coroutine, which keeps the service alive across the await;
    // the raw pointer from manager() would not.
    const std::shared_ptr<NotificationListService> list = m_model.services().notificationManager;
    if (!list)
        co_return;
    co_await list->syncReadState();
}

void StatisticsNotifications::openSummary(const QString &notificationID)
{
    const NotificationListService *list = manager();
    if (!list)
        return;
    // Only a notification still in the visible list can be opened; an unknown id leaves the
    // current pending summary as it is.
    for (const VeskoNotificationItem &item : list->visibleNotifications()) {
        if (item.id == notificationID) {
            m_model.setPendingSummaryNotification(item);
            return;
        }
    }
}

std::optional<statistics::PendingSummary> StatisticsNotifications::pendingSummary() const
{
    const auto item = m_model.pendingSummaryNotification();
    if (!item)
        return std::nullopt;
    statistics::PendingSummary summary;
    summary.notificationID = item->id;
    // An item without metadata still yields a summary, with just its id filled in.
    if (const auto &metadata = item->metadata) {
        summary.date = metadata->summaryDate;
        summary.text = metadata->summaryText;
        summary.words = metadata->summaryWords;
        summary.notes = metadata->summaryNotes;
    }
    return summary;
}

void StatisticsNotifications::closeSummary()
{
    // Closing when nothing is pending leaves the model untouched.
    if (m_model.pendingSummaryNotification())
        m_model.setPendingSummaryNotification(std::nullopt);
}

void StatisticsNotifications::copyText(const QString &text) { m_model.copyToClipboard(text, std::nullopt, false); }

} // namespace vesko::app

#include "moc_statisticsarea.cpp"
