/*
 * Finds out whether this session offers what dictation needs: a microphone, assistive technologies
 * together with X11 input extensions, and notifications. Supplied functions answer for the
 * microphone and, if given, for notifications; the session bus and the X display answer the rest.
 * Each read is a coroutine, so the caller's thread is not blocked during the wait. Failed bus
 * calls and X queries come back as a plain false.
 */
#include "permissionprobe.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace vesko::onboarding {

namespace {

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kA11yStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

/// The bus's answer, delivered through the event loop.
QCoro::Task<QDBusMessage> askSessionBus(QDBusMessage question)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"), QStringLiteral("no session bus"));
    // The limit is in milliseconds: a silent service yields an error reply after two seconds,
    // which callers catch with the same type check as a missing bus. The watcher lives in the
    // coroutine frame and so survives the suspension.
    QDBusPendingCallWatcher watcher(bus.asyncCall(question, 2000));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

bool extensionPresent(xcb_connection_t *conn, const char *name)
{
    const auto cookie = xcb_query_extension(conn, static_cast<std::uint16_t>(qstrlen(name)), name);
    // A null reply means the query failed and counts as absent. The caller owns the reply; free
    // accepts null, so one path serves both outcomes.
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(conn, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

/// XTest (synthetic keys for the paste) and XInput 2 (modifier-only hotkeys) on the display
/// of the session. A worker thread asks: a slow X server never stalls the window.
bool x11InputPresent()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return false;
    // xcb_connect reports failure through the connection's error state, so a failed connection has
    // to be disconnected below too.
    xcb_connection_t *conn = xcb_connect(display.constData(), nullptr);
    bool present = false;
    // Presence is tested first, because an XInput request to a server without the extension makes
    // xcb shut the connection down. The client offers version 2.2; a reply with major version 2 or
    // higher passes, and no reply leaves the result false.
    if (conn && !xcb_connection_has_error(conn) && extensionPresent(conn, "XTEST") && extensionPresent(conn, "XInputExtension")) {
        auto *version = xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
        present = version && version->major_version >= 2;
        std::free(version);
    }
    if (conn)
        xcb_disconnect(conn);
    return present;
}

/// The input check once per process: extensions do not come and go in a session.
QCoro::Task<bool> x11Input()
{
    static std::mutex lock;
    static std::optional<QFuture<bool>> check;
    QFuture<bool> future;
    {
        // The lock covers only starting the check and copying its future. Held during the wait, it
        // could block the thread that has to resume the first caller. Copies share one result, so
        // two early calls run a single check.
        std::lock_guard guard(lock);
        if (!check)
            check = QtConcurrent::run(x11InputPresent);
        future = *check;
    }
    co_return co_await future;
}

class DesktopPermissionProbe final : public PermissionProbe {
public:
    DesktopPermissionProbe(std::function<QCoro::Task<bool>()> microphone, std::function<QCoro::Task<bool>()> notifications, QString notice)
        : m_microphoneReader(std::move(microphone))
        , m_notifications(std::move(notifications))
        , m_notice(std::move(notice))
    {
    }

    QCoro::Task<MicrophoneStatus> readMicrophone() override
    {
        bool ready = false;
        if (m_microphoneReader) {
            auto reader = m_microphoneReader;
            ready = co_await reader();
        }
        // False becomes NotDetermined rather than Denied, and so does a missing reader.
        m_microphone = ready ? MicrophoneStatus::Authorized : MicrophoneStatus::NotDetermined;
        co_return m_microphone;
    }

    QCoro::Task<bool> readAccessibility() override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kProperties, QStringLiteral("Get"));
        call << kA11yStatus << QStringLiteral("IsEnabled");
        const QDBusMessage reply = co_await askSessionBus(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return false;
        // Get wraps the property value in a variant, hence the extra step to the bool. A false
        // value ends here, so the X display is asked only once assistive technologies are on.
        if (!reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
            co_return false;
        co_return co_await x11Input();
    }

    QCoro::Task<bool> enableAccessibility() override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kA11yService, kA11yPath, kProperties, QStringLiteral("Set"));
        // Set expects a D-Bus variant; a bare bool would give the call another signature.
        call << kA11yStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = co_await askSessionBus(call);
        // True means the service accepted the change. readAccessibility can still answer false,
        // since it also needs the X11 extensions.
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }

    QString accessibilityUnavailableNotice() const override
    {
        // The hotkey manager's word on this session: nothing the user can switch on gives the
        // hotkey. A Wayland session has DISPLAY set too (XWayland), so DISPLAY decides nothing.
        return m_notice;
    }

    QCoro::Task<bool> readNotifications() override
    {
        if (m_notifications) {
            // The reader outlives no probe: it is copied before the wait.
            auto reader = m_notifications;
            co_return co_await reader();
        }
        QDBusMessage owner = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
        owner << QStringLiteral("org.freedesktop.Notifications");
        const QDBusMessage reply = co_await askSessionBus(owner);
        // NameHasOwner returns a plain bool, without the variant that Get adds.
        co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
    }

private:
    std::function<QCoro::Task<bool>()> m_microphoneReader;
    std::function<QCoro::Task<bool>()> m_notifications;
    QString m_notice;
};

} // namespace

QCoro::Task<bool> PermissionProbe::requestNotifications() { co_return co_await readNotifications(); }

std::unique_ptr<PermissionProbe> PermissionProbe::desktop(std::function<QCoro::Task<bool>()> microphone,
                                                         std::function<QCoro::Task<bool>()> notifications, QString inputUnavailableNotice)
{
    return std::make_unique<DesktopPermissionProbe>(std::move(microphone), std::move(notifications), std::move(inputUnavailableNotice));
}

} // namespace vesko::onboarding
