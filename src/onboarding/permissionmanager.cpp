#include "permissionmanager.h"

#include <QPointer>

namespace vesko::onboarding {

PermissionManager::PermissionManager(std::unique_ptr<PermissionProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
}

void PermissionManager::refresh()
{
    readMicrophone();
    readAccessibility();
    readNotifications();
}

QCoro::Task<> PermissionManager::readMicrophone()
{
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    auto status = PermissionProbe::MicrophoneStatus::NotDetermined;
    try {
        status = co_await probe->readMicrophone();
    } catch (...) {
        status = PermissionProbe::MicrophoneStatus::NotDetermined;
    }
    if (!self)
        co_return;
    m_microphone = status == PermissionProbe::MicrophoneStatus::Authorized;
    Q_EMIT changed();
}

// The probe is held by the frame: a read still on the bus when the settings close finishes
// against a probe that exists and writes nothing.
QCoro::Task<> PermissionManager::readAccessibility()
{
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    bool granted = false;
    try {
        granted = co_await probe->readAccessibility();
    } catch (...) {
        granted = false;
    }
    if (!self)
        co_return;
    m_accessibility = granted;
    Q_EMIT changed();
}

QCoro::Task<> PermissionManager::readNotifications()
{
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    bool granted = false;
    try {
        granted = co_await probe->readNotifications();
    } catch (...) {
        granted = false;
    }
    if (!self)
        co_return;
    m_notifications = granted;
    Q_EMIT changed();
}

void PermissionManager::openAccessibilitySettings()
{
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    [](QPointer<PermissionManager> self, std::shared_ptr<PermissionProbe> probe) -> QCoro::Task<> {
        try {
            co_await probe->enableAccessibility();
        } catch (...) {
        }
        if (self)
            self->refresh();
    }(self, probe);
}

QCoro::Task<bool> PermissionManager::requestNotificationPermission()
{
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    bool allowed = false;
    try {
        allowed = co_await probe->requestNotifications();
    } catch (...) {
        co_return false;
    }
    if (self && allowed != self->m_notifications) {
        self->m_notifications = allowed;
        Q_EMIT self->changed();
    }
    co_return allowed;
}

} // namespace vesko::onboarding

#include "moc_permissionmanager.cpp"
