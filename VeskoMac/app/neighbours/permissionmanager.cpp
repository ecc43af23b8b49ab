/*
 * Reads desktop permission states over D-Bus and caches them for the settings. SessionBusProbe
 * makes blocking calls on the session bus, and PermissionManager keeps the last three answers and
 * emits one changed() when a reading differs from them. Every read goes through the probe the
 * manager owns, so another probe can replace the bus.
 */
#include "permissionmanager.h"

#include <QPointer>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace vesko::app {

namespace {

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kA11yStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class SessionBusProbe final : public PermissionProbe {
public:
    bool accessibilityEnabled() override
    {
        // The property is read through the generic Properties interface, and the call blocks its
        // thread for up to 2000 ms.
        QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kProperties, QStringLiteral("Get"));
        call << kA11yStatus << QStringLiteral("IsEnabled");
        const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        // An error or a timeout reads as disabled. The answer arrives as a variant, hence the
        // second unwrapping before toBool().
        return reply.isValid() && reply.value().variant().toBool();
    }

    bool notificationServerAnswers() override
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        // This only checks that the name has an owner on the bus; no notification is sent.
        return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }

    bool enableAccessibility() override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kProperties, QStringLiteral("Set"));
        // Properties.Set expects a variant argument, so the bool is wrapped in QDBusVariant; a
        // bare bool would be sent with the wrong signature.
        call << kA11yStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage;
    }
};

} // namespace

// The default answer comes without suspending; a probe that really has to ask overrides this.
QCoro::Task<bool> PermissionProbe::requestNotifications() { co_return notificationServerAnswers(); }

std::unique_ptr<PermissionProbe> PermissionProbe::sessionBus() { return std::make_unique<SessionBusProbe>(); }

PermissionManager::PermissionManager(std::unique_ptr<PermissionProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
}

void PermissionManager::refresh()
{
    // All three are read before comparing, so listeners never see a half-updated set. The cached
    // flags start false, so a first refresh that finds any state granted emits changed().
    const bool microphone = m_probe->microphoneGranted();
    const bool accessibility = m_probe->accessibilityEnabled();
    const bool notifications = m_probe->notificationServerAnswers();
    if (microphone == m_microphone && accessibility == m_accessibility && notifications == m_notifications)
        return;
    m_microphone = microphone;
    m_accessibility = accessibility;
    m_notifications = notifications;
    Q_EMIT changed();
}

QCoro::Task<bool> PermissionManager::requestNotificationPermission()
{
    // The manager may be destroyed while the request is suspended, so its members are touched
    // afterwards only if this pointer is still set.
    QPointer self(this);
    bool allowed = false;
    bool answered = false;
    try {
        PermissionProbe *probe = m_probe.get();
        allowed = co_await probe->requestNotifications();
        answered = true;
    } catch (...) {
    }
    if (!answered)
        co_return false;
    if (self && allowed != m_notifications) {
        m_notifications = allowed;
        Q_EMIT changed();
    }
    co_return allowed;
}

void PermissionManager::openAccessibilitySettings()
{
    // The result is not used: refresh() reads back what the bus reports, so a refused call leaves
    // the real state showing.
    m_probe->enableAccessibility();
    refresh();
}

} // namespace vesko::app

#include "moc_permissionmanager.cpp"
