#pragma once
// @brief The GlobalShortcuts portal's names and its shortcut record, a(sa{sv}) on the bus:
// shared by the dictation hotkey and the conversation hot keys, which bind through one portal.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace vesko::hotkey {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");

/// One shortcut: its id and its properties ("description", "preferred_trigger").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

/// The object path the portal answers a request of `token` on, for this connection.
QString portalRequestPath(const QDBusConnection &bus, const QString &token);

/// Starts (or stops) delivering the portal's `Closed` of `session` to `slot` of `receiver`
/// (a slot taking the QDBusMessage); nothing for an empty session.
void watchPortalSession(QDBusConnection &bus, const QString &session, QObject *receiver, const char *slot, bool watch);

/// Makes the shortcut list marshallable; cheap to call again.
void registerPortalShortcutTypes();

} // namespace vesko::hotkey

Q_DECLARE_METATYPE(vesko::hotkey::PortalShortcut)
Q_DECLARE_METATYPE(QList<vesko::hotkey::PortalShortcut>)
