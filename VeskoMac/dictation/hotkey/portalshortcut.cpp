/*
 * Holds the D-Bus plumbing for portal shortcuts: marshalling of the records, the path of a
 * request's answer and the subscription to a session's end.
 */
#include "portalshortcut.h"

#include <QDBusMetaType>

namespace vesko::hotkey {

// The order of fields is the wire format (sa{sv}), so the reading operator below must mirror it.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString portalRequestPath(const QDBusConnection &bus, const QString &token)
{
    // The portal derives the path from the caller's unique name without its colon and with dots as
    // underscores: ":1.42" and "vesko3" end in "/request/1_42/vesko3".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void watchPortalSession(QDBusConnection &bus, const QString &session, QObject *receiver, const char *slot, bool watch)
{
    if (session.isEmpty())
        return;
    const QString interface = QStringLiteral("org.freedesktop.portal.Session");
    if (watch)
        bus.connect(kPortalService, session, interface, QStringLiteral("Closed"), receiver, slot);
    else
        bus.disconnect(kPortalService, session, interface, QStringLiteral("Closed"), receiver, slot);
}

void registerPortalShortcutTypes()
{
    // The record is registered as well as the list, since the list is marshalled element by
    // element.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

} // namespace vesko::hotkey
