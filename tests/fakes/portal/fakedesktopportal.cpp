/*
 * Puts a D-Bus service file for the portal into the test desktop's service folder and has the
 * session bus reload it, so the bus can start the portal program on the first call to its name.
 * The constructor first ends a running portal, then writes, reloads and checks the listing; the
 * destructor undoes this through m_file, which is non-empty only when a listing was written.
 * Failures end up in m_error rather than in exceptions.
 */
#include "fakedesktopportal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace vesko::test {

namespace {

const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");

QString serviceFolder()
{
    const QString runtime = qEnvironmentVariable("VESKO_TEST_DESKTOP_INNER");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/dbus-1/services");
}

// The bus reads its service folder again before answering, so a listing written or removed
// just before counts from the next call on.
bool reloadBus()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString schemeArgument(FakeDesktopPortal::ColorScheme scheme)
{
    switch (scheme) {
    case FakeDesktopPortal::ColorScheme::light:
        return QStringLiteral("light");
    case FakeDesktopPortal::ColorScheme::dark:
        return QStringLiteral("dark");
    // No preference shares the fallback below, so a value outside the enum also becomes "none".
    case FakeDesktopPortal::ColorScheme::noPreference:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

FakeDesktopPortal::FakeDesktopPortal(ColorScheme scheme)
{
    const QString folder = serviceFolder();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        m_error = QStringLiteral("not inside the test desktop (no service folder)");
        return;
    }
    // The bus starts a service only while its name has no owner. A portal left running would go on
    // answering with its own colour scheme.
    if (!endRunning()) {
        m_error = QStringLiteral("an earlier portal did not end");
        return;
    }
    m_file = folder + QStringLiteral("/") + kPortalName + QStringLiteral(".service");
    QFile file(m_file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write ") + m_file;
        // An empty path tells the destructor that there is no listing to take back.
        m_file.clear();
        return;
    }
    file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 --color-scheme=%3\n")
                   .arg(kPortalName, QStringLiteral(VESKO_FAKE_SETTINGS_PORTAL), schemeArgument(scheme))
                   .toUtf8());
    // Closing flushes the text to disk, which must happen before the bus reads the folder.
    file.close();
    if (!reloadBus())
        m_error = QStringLiteral("the session bus did not read its services again");
    else if (!activatable())
        m_error = QStringLiteral("the session bus does not list the portal");
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    if (m_file.isEmpty())
        return;
    // The listing goes first and the process last. In the reverse order, a call arriving in
    // between could make the bus start the portal again.
    QFile::remove(m_file);
    reloadBus();
    endRunning();
}

bool FakeDesktopPortal::activatable()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(kPortalName);
}

bool FakeDesktopPortal::running()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kPortalName).value();
}

bool FakeDesktopPortal::endRunning()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return true;
    const QDBusReply<uint> pid = bus->servicePid(kPortalName);
    if (!pid.isValid())
        return true; // no owner
    ::kill(pid_t(pid.value()), SIGTERM);
    // SIGTERM only requests the end, so the name is polled every 20 ms for up to 10 seconds.
    const QDeadlineTimer deadline(10000);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace vesko::test
