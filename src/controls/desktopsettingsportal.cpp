/*
 * Each setting arrives by two ways, the reply to a Read call and the SettingChanged signal. Both
 * end in deliver, which unwraps the value, matches namespace and key, and emits the signal that
 * belongs to them. Nothing is asked or followed until start is called, and a failed read emits
 * nothing.
 */
#include "desktopsettingsportal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <support/logging.h>

namespace vesko::controls {

VESKO_LOGGING_CATEGORY(portalLog, "Theme")

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
} // namespace

DesktopSettingsPortal::DesktopSettingsPortal(QObject *parent)
    : QObject(parent)
{
}

void DesktopSettingsPortal::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the reads, so a change made while they are under way is not missed. If
    // subscribing fails, the current values are still read.
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QDBusMessage))))
        qCWarning(portalLog) << "cannot follow the settings portal:" << bus.lastError().message();
    read(kAppearance, kColorScheme);
    read(kInterfaceSettings, kAnimations);
}

void DesktopSettingsPortal::read(const QString &ns, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << ns << key;
    // The call gives up after 5000 ms. The watcher is a child of this object, so a reply cannot
    // arrive after its destruction.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ns, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError())
            return; // no portal, or the portal does not know the key
        deliver(ns, key, reply.value().variant());
    });
}

void DesktopSettingsPortal::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    // Namespace, key and value; a signal of another shape is dropped.
    if (args.size() == 3)
        deliver(args.at(0).toString(), args.at(1).toString(), args.at(2));
}

void DesktopSettingsPortal::deliver(const QString &ns, const QString &key, const QVariant &value)
{
    const QVariant v = unwrap(value);
    // An unusable colour scheme is still reported, as no preference, while an animation value that
    // is not a bool is dropped.
    if (ns == kAppearance && key == kColorScheme)
        Q_EMIT colorSchemeChanged(colorScheme(v));
    else if (ns == kInterfaceSettings && key == kAnimations && v.typeId() == QMetaType::Bool)
        Q_EMIT animationsEnabledChanged(v.toBool());
}

QVariant DesktopSettingsPortal::unwrap(const QVariant &value)
{
    QVariant v = value;
    // Peels at most four layers: a bool inside two variants comes out after two rounds, and a
    // plain value passes unchanged.
    for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

DesktopSettingsPortal::ColorScheme DesktopSettingsPortal::colorScheme(const QVariant &value)
{
    bool ok = false;
    const uint n = value.toUInt(&ok);
    // toUInt also converts text, so the type is checked too: the string "1" gives 1 with ok true,
    // yet counts as no preference.
    if (!ok || (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int))
        return ColorScheme::noPreference;
    switch (n) {
    case 1:
        return ColorScheme::preferDark;
    case 2:
        return ColorScheme::preferLight;
    default:
        return ColorScheme::noPreference;
    }
}

} // namespace vesko::controls

#include "moc_desktopsettingsportal.cpp"
