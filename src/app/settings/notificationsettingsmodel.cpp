/*
 * Reads the notification permission from PermissionManager and turns it into the section's state
 * and text. Nothing is cached here: the manager's changed signal is passed on, so bound properties
 * ask it again. A repeated check runs as a coroutine and emits changed itself when it ends.
 */
#include "notificationsettingsmodel.h"

#include "neighbours/permissions.h"

#include <support/async.h>
#include <support/logging.h>

#include <QPointer>

VESKO_LOGGING_CATEGORY(lcNotificationSettings, "Notifications")

namespace vesko::app {

using namespace Qt::StringLiterals;

NotificationSettingsModel::NotificationSettingsModel(PermissionManager &permissions, QObject *parent)
    : QObject(parent)
    , m_permissions(permissions)
{
    connect(&permissions, &PermissionManager::changed, this, &NotificationSettingsModel::changed);
}

NotificationSettingsModel::~NotificationSettingsModel() = default;

bool NotificationSettingsModel::permissionGranted() const { return m_permissions.hasNotificationPermission(); }

QString NotificationSettingsModel::permissionDetail() const
{
    return permissionGranted() ? u"Уведомления показываются"_s
                               : u"Служба уведомлений рабочего стола не отвечает: Vesko не может их показывать."_s;
}

void NotificationSettingsModel::requestPermission()
{
    spawnTask(m_running, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->checkNotificationServer();
    });
}

QCoro::Task<> NotificationSettingsModel::checkNotificationServer()
{
    // The page may be destroyed while the call is suspended, so after co_await members are touched
    // only through self; the manager's pointer is copied out beforehand for the same reason.
    QPointer self(this);
    PermissionManager *permissions = &m_permissions;
    const bool answers = co_await permissions->requestNotificationPermission();
    qCInfo(lcNotificationSettings) << "Notification server checked again: answers=" << answers;
    if (self)
        Q_EMIT self->changed();
}

} // namespace vesko::app

#include "moc_notificationsettingsmodel.cpp"
