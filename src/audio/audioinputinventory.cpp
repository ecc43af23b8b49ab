/*
 * Chooses the microphone to record from and judges whether a laptop is being used with its lid
 * closed. Transport codes become kind flags, the flags decide which devices may stand in for
 * others, and resolve combines these with the user's choice. The selection functions work only on
 * their arguments. The lid and display tests ask logind and the GUI for live state and answer
 * false when they cannot tell.
 */
#include "audioinputinventory.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <atomic>

namespace vesko {

bool readOnlyExternalDisplays();

bool AudioTransport::isPhysical(std::uint32_t t)
{
    return t == builtIn || t == bluetooth || t == bluetoothLE || t == usb || t == thunderbolt || t == displayPort
        || t == hdmi || t == pci || t == fireWire;
}

// USB, display, PCI and even unknown transports set none of the three flags, so such devices later
// count as external wired ones.
AudioInputDevice AudioInputDevice::make(AudioDeviceID id, QString uid, QString name, std::uint32_t transport)
{
    AudioInputDevice d;
    d.id = id;
    d.uid = std::move(uid);
    d.name = std::move(name);
    d.isBuiltIn = transport == AudioTransport::builtIn;
    d.isBluetooth = transport == AudioTransport::bluetooth || transport == AudioTransport::bluetoothLE;
    d.isVirtual = transport == AudioTransport::virtualDevice || transport == AudioTransport::aggregate;
    return d;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged.
const AudioInputDevice *AudioInputInventory::device(const std::vector<AudioInputDevice> &devices,
                                                       std::optional<AudioDeviceID> id)
{
    if (!id)
        return nullptr;
    for (const auto &d : devices) {
        if (d.id == *id)
            return &d;
    }
    return nullptr;
}

std::vector<AudioInputDevice> AudioInputInventory::externalWiredDevices(const std::vector<AudioInputDevice> &devices)
{
    std::vector<AudioInputDevice> out;
    for (const auto &d : devices) {
        if (!d.isBuiltIn && !d.isBluetooth && !d.isVirtual)
            out.push_back(d);
    }
    return out;
}

std::optional<AudioInputDevice> AudioInputInventory::fallbackDevice(const std::vector<AudioInputDevice> &devices,
                                                                       bool lidClosed)
{
    // With the lid open only a built-in microphone will do; a lone USB microphone gives no
    // fallback here.
    if (!lidClosed) {
        for (const auto &d : devices) {
            if (d.isBuiltIn)
                return d;
        }
        return std::nullopt;
    }
    const auto candidates = externalWiredDevices(devices);
    // With the lid closed, a microphone whose name mentions a display comes first, then the first
    // wired device in list order.
    for (const auto &d : candidates) {
        if (d.name.contains(QStringLiteral("display"), Qt::CaseInsensitive)
            || d.name.contains(QStringLiteral("дисплей"), Qt::CaseInsensitive))
            return d;
    }
    if (!candidates.empty())
        return candidates.front();
    return std::nullopt;
}

// Tries the pinned fallback first, then the stored choice. isFallback is true when the result
// replaces something that was asked for. Example: the preferred USB microphone is unplugged and
// the lid is open, so the built-in one is returned with isFallback true. With no preference at
// all, the same device comes back with false.
std::optional<AudioInputRoute> AudioInputInventory::resolve(const std::optional<QString> &preferredUID,
                                                               std::optional<AudioDeviceID> systemDefaultID,
                                                               const std::vector<AudioInputDevice> &devices,
                                                               const std::optional<QString> &pinnedFallbackUID,
                                                               bool lidClosed)
{
    auto fallbackAs = [&](bool isFallback) -> std::optional<AudioInputRoute> {
        if (auto fb = fallbackDevice(devices, lidClosed))
            return AudioInputRoute{*fb, isFallback};
        return std::nullopt;
    };
    // A pin overrides the preference, but not if its device is Bluetooth, virtual or gone; then
    // the usual fallback rule applies.
    if (pinnedFallbackUID) {
        for (const auto &d : devices) {
            if (d.uid == *pinnedFallbackUID && !d.isBluetooth && !d.isVirtual)
                return AudioInputRoute{d, true};
        }
        return fallbackAs(true);
    }
    // Without a stored choice the fallback device is the normal pick, and the system default
    // serves only when there is none.
    if (!preferredUID) {
        if (auto r = fallbackAs(false))
            return r;
        if (const auto *d = device(devices, systemDefaultID))
            return AudioInputRoute{*d, false};
        return std::nullopt;
    }
    if (*preferredUID == QLatin1String(kSystemDefaultInputUID)) {
        if (const auto *d = device(devices, systemDefaultID))
            return AudioInputRoute{*d, false};
        return fallbackAs(true);
    }
    // An explicit choice is taken whatever its kind, Bluetooth and virtual devices included.
    for (const auto &d : devices) {
        if (d.uid == *preferredUID)
            return AudioInputRoute{d, false};
    }
    return fallbackAs(true);
}

bool isLidClosed()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    if (!login.isValid())
        return false;
    // A blocking D-Bus call: the calling thread waits for the reply.
    QDBusReply<QVariant> reply = login.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.login1.Manager"),
                                            QStringLiteral("LidClosed"));
    return reply.isValid() && reply.value().toBool();
}

namespace {
// Screens may only be read on the GUI thread; other threads get the last reading.
std::atomic<bool> g_onlyExternalDisplays{false};
} // namespace

bool onlyExternalDisplaysActive()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    // Until the GUI thread has called this once, other threads read the initial false.
    if (QThread::currentThread() != app->thread())
        return g_onlyExternalDisplays.load();
    const bool value = readOnlyExternalDisplays();
    g_onlyExternalDisplays = value;
    return value;
}

bool isExternalConnector(const QString &screenName)
{
    // The output names of the X server's drivers ("HDMI-A-0", "DisplayPort-1", "DP-2", "DVI-D-0",
    // "VGA-1", "USB-C-0"). A laptop's panel ("eDP-1", "LVDS-1", "DSI-1") is built in; a virtual or
    // nested server's screen ("screen", "Virtual-1", "XWAYLAND0") says nothing about a lid.
    static const QRegularExpression external(QStringLiteral("^(HDMI|DisplayPort|DP|DVI|VGA|USB-C)(-|[0-9]|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The anchor at the start keeps "eDP-1" from matching through its "DP", and the group after
    // the name rejects longer words that merely begin with it.
    return external.match(screenName).hasMatch();
}

bool readOnlyExternalDisplays()
{
    const auto screens = QGuiApplication::screens();
    // Without this test an empty list would pass the loop and count as all external.
    if (screens.isEmpty())
        return false;
    for (QScreen *screen : screens)
        if (!isExternalConnector(screen->name()))
            return false;
    return true;
}

} // namespace vesko
