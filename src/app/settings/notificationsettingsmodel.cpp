#include "notificationsettingsmodel.h"

#include "appmodel.h"
#include "neighbours/permissions.h"

#include <support/async.h>

#include <QPointer>

namespace vesko::app {

using namespace Qt::StringLiterals;

/// Who was signed in, under which generation, when a request began.
struct NotificationSettingsModel::Signature {
    std::optional<QString> user;
    std::optional<QString> generation;
    bool operator==(const Signature &) const = default;
};

NotificationSettingsModel::NotificationSettingsModel(AppModel &model, PermissionManager &permissions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_permissions(permissions)
{
    connect(&model, &AppModel::notificationPreferencesChanged, this, &NotificationSettingsModel::changed);
    connect(&permissions, &PermissionManager::changed, this, &NotificationSettingsModel::changed);
}

NotificationSettingsModel::~NotificationSettingsModel() = default;

NotificationSettingsModel::Signature NotificationSettingsModel::signature() const
{
    return {m_model.currentOwnerID(), m_model.sessionGeneration()};
}

bool NotificationSettingsModel::pushEnabled() const { return m_model.notificationPreferences().values().pushEnabled; }

bool NotificationSettingsModel::pushAvailable() const { return m_model.notificationPreferences().isLoaded(); }

bool NotificationSettingsModel::permissionGranted() const { return m_permissions.hasNotificationPermission(); }

QString NotificationSettingsModel::permissionDetail() const
{
    return permissionGranted() ? u"Уведомления разрешены"_s : u"Разреши Vesko показывать уведомления."_s;
}

bool NotificationSettingsModel::saving() const { return m_model.notificationPreferences().isSaving(); }

QString NotificationSettingsModel::errorText() const
{
    return m_model.notificationPreferences().loadError().value_or(m_model.notificationPreferences().saveError().value_or(QString()));
}

void NotificationSettingsModel::setPush(bool on)
{
    spawnTask(m_running, [self = QPointer(this), on]() -> QCoro::Task<> {
        if (self)
            co_await self->setPushNotifications(on);
    });
}

QCoro::Task<> NotificationSettingsModel::setPushNotifications(bool value)
{
    QPointer self(this);
    const Signature before = signature();
    bool allowed = false;
    if (value) {
        PermissionManager *permissions = &m_permissions;
        allowed = co_await permissions->requestNotificationPermission();
    }
    if (!self || self->signature() != before)
        co_return;
    m_model.notificationPreferences().setPushEnabled(allowed);
    // No push token exists here, so there is nothing to register with the service.
    m_model.notificationPreferences().save(u"push_enabled"_s);
}

void NotificationSettingsModel::requestPermission()
{
    spawnTask(m_running, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->requestNotificationPermission();
    });
}

QCoro::Task<> NotificationSettingsModel::requestNotificationPermission()
{
    // The answer only updates the permission state; with no remote registration nothing else
    // follows, whoever is signed in by then.
    PermissionManager *permissions = &m_permissions;
    co_await permissions->requestNotificationPermission();
}

void NotificationSettingsModel::retry()
{
    if (m_model.notificationPreferences().isLoaded() && m_model.notificationPreferences().saveError()) {
        m_model.notificationPreferences().save(u"retry"_s);
        return;
    }
    spawnTask(m_running, [model = QPointer(&m_model)]() -> QCoro::Task<> {
        if (model)
            co_await model->notificationPreferences().load();
    });
}

} // namespace vesko::app

#include "moc_notificationsettingsmodel.cpp"
