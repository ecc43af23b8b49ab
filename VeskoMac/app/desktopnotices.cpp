/*
 * Tells whether desktop notifications can be shown by asking the session bus, hands requests to a
 * notification center and relays its activation signal, and sends the launcher signal that clears
 * the badge.
 */
#include "desktopnotices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace vesko::app {

namespace {
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
}

DesktopUserNotifications::DesktopUserNotifications(QObject *parent)
    : UserNotifications(parent)
{
    connect(&m_center, &MacNotificationCenter::activated, this, &UserNotifications::activated);
}

QCoro::Task<UserNotifications::Authorization> DesktopUserNotifications::authorizationStatus()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        co_return Authorization::Denied;
    if (bus.interface()->isServiceRegistered(kNotifications).value())
        co_return Authorization::Authorized;
    // The name need not be running: one the bus can start on demand also counts as authorized. A
    // failed call gives an invalid reply and ends as Denied.
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    co_return activatable.isValid() && activatable.value().contains(kNotifications) ? Authorization::Authorized
                                                                                       : Authorization::Denied;
}

QCoro::Task<> DesktopUserNotifications::requestAuthorization() { co_return; }

QCoro::Task<> DesktopUserNotifications::add(Request request)
{
    m_center.post(request.title, request.body, request.userInfo, request.identifier, request.defaultSound);
    co_return;
}

void clearLauncherBadge()
{
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/orvantelisoft/vesko/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // A zero count is sent together with a false visibility flag, under the desktop entry's
    // application URI. A signal has no reply, so nothing is learned here about whether a launcher
    // took it.
    update << QStringLiteral("application://vesko.desktop")
           << QVariantMap{{QStringLiteral("count"), qint64(0)}, {QStringLiteral("count-visible"), false}};
    QDBusConnection::sessionBus().send(update);
}

} // namespace vesko::app
