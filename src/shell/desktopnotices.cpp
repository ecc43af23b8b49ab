/*
 * Connects the notification interface to the session bus and resets the launcher's count.
 * Permission is worked out by asking the bus about the notification service, with coroutines that
 * suspend until the reply arrives. Posting goes to the notification center, whose activations are
 * passed on to this object's listeners.
 */
#include "desktopnotices.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>

namespace vesko::shell {

namespace {
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
// Serves as both the service name and the interface name in the calls below.
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

/// The bus's answer, delivered through the event loop: the caller's thread never waits on it.
QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, QDBusMessage question)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(question));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}
} // namespace

DesktopUserNotifications::DesktopUserNotifications(QObject *parent)
    : UserNotifications(parent)
{
    connect(&m_center, &NotificationCenter::activated, this, &UserNotifications::activated);
}

QCoro::Task<UserNotifications::Authorization> DesktopUserNotifications::authorizationStatus()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        co_return Authorization::Denied;
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
    hasOwner << kNotifications;
    const QDBusReply<bool> owned = co_await askBus(bus, hasOwner);
    // An error reply is treated like "no owner" and leads on to the second question.
    if (owned.isValid() && owned.value())
        co_return Authorization::Authorized;
    // A service that is started on demand has no owner until its first use, so the names the bus
    // can start are asked for as well.
    const QDBusMessage list = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> activatable = co_await askBus(bus, list);
    co_return activatable.isValid() && activatable.value().contains(kNotifications) ? Authorization::Authorized
                                                                                     : Authorization::Denied;
}

QCoro::Task<> DesktopUserNotifications::requestAuthorization() { co_return; }

// Does not consult authorizationStatus; a caller that cares has to ask first.
QCoro::Task<> DesktopUserNotifications::add(Request request)
{
    m_center.post(request.title, request.body, request.userInfo, request.identifier, request.defaultSound);
    co_return;
}

void clearLauncherBadge()
{
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/orvantelisoft/vesko/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The values travel as variants, so the C++ type decides the type on the bus: qint64 sends a
    // 64-bit count where a plain 0 would send a 32-bit one.
    update << QStringLiteral("application://vesko.desktop")
           << QVariantMap{{QStringLiteral("count"), qint64(0)}, {QStringLiteral("count-visible"), false}};
    QDBusConnection::sessionBus().send(update);
}

} // namespace vesko::shell

#include "moc_desktopnotices.cpp"
