#pragma once
// @brief The desktop's colour scheme and animation setting, read from the XDG settings portal
// (org.freedesktop.portal.Settings on the session bus) and followed through its SettingChanged
// signal. Every call is asynchronous: a slow or missing portal never holds the main thread.
// Without a portal nothing is reported.

#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace vesko::controls {

class DesktopSettingsPortal : public QObject {
    Q_OBJECT
public:
    /// The portal's "color-scheme" values.
    enum class ColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };
    Q_ENUM(ColorScheme)

    explicit DesktopSettingsPortal(QObject *parent = nullptr);
    /// Asks for both settings once and subscribes to their changes.
    void start();

    /// The portal's value, unwrapped from the variants Read nests it in.
    static QVariant unwrap(const QVariant &value);
    /// Reads a "color-scheme" value; unknown numbers mean no preference.
    static ColorScheme colorScheme(const QVariant &value);

Q_SIGNALS:
    void colorSchemeChanged(vesko::controls::DesktopSettingsPortal::ColorScheme scheme);
    void animationsEnabledChanged(bool enabled);

public Q_SLOTS:
    /// The portal's SettingChanged signal.
    void onSettingChanged(const QDBusMessage &message);

private:
    void read(const QString &ns, const QString &key);
    void deliver(const QString &ns, const QString &key, const QVariant &value);
};

} // namespace vesko::controls
