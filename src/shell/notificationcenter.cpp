/*
 * Sends notifications to the desktop's service over the session bus and turns a click on one back
 * into the payload it was posted with. The service picks the id, so a payload is filed only when
 * its answer arrives; click and close signals are then matched by that id, and a close drops the
 * entry.
 */
#include "notificationcenter.h"

#include "logging.h"
#include "paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

VESKO_LOGGING_CATEGORY(lcNotifications, "Notifications")

namespace vesko::shell {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
    auto bus = QDBusConnection::sessionBus();
    // These connections are made by name at run time: the slot's parameters must match the
    // signal's D-Bus types, or nothing is delivered although the code compiles.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

void NotificationCenter::post(const QString &title, const QString &body, const QVariantMap &userInfo)
{
    post(title, body, userInfo, QString(), false);
}

void NotificationCenter::post(const QString &title, const QString &body, const QVariantMap &userInfo, const QString &identifier,
                                 bool sound)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QString id = QString::fromLatin1(paths::applicationId);
    QVariantMap hints{{QStringLiteral("desktop-entry"), id}};
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // 0 asks for a new notification. If the identifier was last shown as id 7, 7 is sent; once
    // that one has closed, its entry is gone and 0 is sent again.
    const uint replaces = identifier.isEmpty() ? 0 : m_identified.value(identifier, 0);
    // Notify reads its arguments by position and type, so order and the uint matter. Actions are
    // pairs of key and label; -1 leaves the timeout to the service.
    call << QStringLiteral("Vesko") << replaces << id << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Открыть")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The answer comes after post() has returned, hence the captures by value.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo, identifier](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCWarning(lcNotifications) << "notification not shown:" << reply.error().message();
            return;
        }
        // A replacement answered with the same id overwrites the old payload, so pendingCount()
        // does not grow.
        m_payloads.insert(reply.value(), userInfo);
        if (!identifier.isEmpty())
            m_identified.insert(identifier, reply.value());
        Q_EMIT posted(reply.value());
    });
}

void NotificationCenter::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    const auto it = m_payloads.constFind(id);
    if (it == m_payloads.constEnd())
        return; // another application's notification
    Q_EMIT activated(*it);
}

void NotificationCenter::onNotificationClosed(uint id, uint)
{
    m_payloads.remove(id);
    // The table is keyed by identifier, so the id is searched for by value; erase() already
    // returns the next entry, so only the else branch steps on.
    for (auto it = m_identified.begin(); it != m_identified.end();) {
        if (it.value() == id)
            it = m_identified.erase(it);
        else
            ++it;
    }
}

} // namespace vesko::shell

#include "moc_notificationcenter.cpp"
