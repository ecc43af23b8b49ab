// A desktop whose keyring has no collection yet and whose prompter starts but never shows the
// prompt to create one: the application's first window still appears, a second launch hands
// over to it and exits, and the keyring that never answers leaves the application's values in
// memory for the run.
#include "e2esupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

/// What a desktop's session bus offers under "org.a11y.Bus": the address of the desktop's
/// accessibility bus, and its switches on. Applications on the bus find the screen reader's
/// tree through it.
class AccessibilityBusName : public QDBusVirtualObject {
public:
    explicit AccessibilityBusName(QString address)
        : m_address(std::move(address))
    {
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.a11y.Bus\"><method name=\"GetAddress\"><arg type=\"s\" direction=\"out\"/></method></interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == u"org.a11y.Bus" && message.member() == u"GetAddress")
            return connection.send(message.createReply(m_address));
        if (message.interface() == u"org.freedesktop.DBus.Properties" && message.member() == u"Get")
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return false;
    }

private:
    QString m_address;
};

/// The desktop's accessibility bus, as its own session bus names it.
QString desktopAccessibilityBus()
{
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("GetAddress")));
    return reply.isValid() ? reply.value() : QString();
}

/// A session bus of its own, with a keyring daemon that has no collection: storing into the
/// default collection asks the prompter to create one, and the prompter never answers.
class SilentPrompterBus {
public:
    explicit SilentPrompterBus(QString root)
        : m_root(std::move(root))
    {
    }

    ~SilentPrompterBus()
    {
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        QFile pidFile(m_root + QStringLiteral("/prompter.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            if (pid > 1)
                ::kill(pid_t(pid), SIGKILL);
        }
        if (m_connected)
            QDBusConnection::disconnectFromBus(kConnection);
    }

    bool start(QString *error)
    {
        const QString services = m_root + QStringLiteral("/services");
        const QString home = m_root + QStringLiteral("/home");
        QDir().mkpath(services);
        QDir().mkpath(home + QStringLiteral("/.local/share"));
        QDir().mkpath(m_root + QStringLiteral("/runtime"));
        // The prompter is started on demand, claims nothing and answers nothing.
        for (const char *name : {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter"}) {
            QFile file(services + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".service"));
            if (!file.open(QIODevice::WriteOnly))
                return fail(error, QStringLiteral("cannot write ") + file.fileName());
            file.write("[D-BUS Service]\nName=" + QByteArray(name) + "\nExec=/bin/sh -c 'echo $$ > " + m_root.toUtf8() +
                       "/prompter.pid; exec sleep 600'\n");
        }
        QFile config(m_root + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return fail(error, QStringLiteral("cannot write the bus configuration"));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                     "<listen>unix:dir=" + m_root.toUtf8() + "</listen><auth>EXTERNAL</auth>"
                     // The prompter's start outlasts every wait of the test.
                     "<limit name=\"service_start_timeout\">300000</limit><servicedir>" + services.toUtf8() +
                     "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();

        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                    QStringLiteral("--config-file=") + config.fileName()});
        if (!waitUntil([&] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 15s) || !m_bus.canReadLine())
            return fail(error, QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_bus.readAllStandardError()));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(10000))
            return fail(error, QStringLiteral("gnome-keyring-daemon did not start"));

        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
        m_connected = true;
        const bool serving = waitUntil(
            [&] { return bus.isConnected() && bus.interface()->isServiceRegistered(kSecretsName).value(); }, 15s);
        if (!serving)
            return fail(error, QStringLiteral("the keyring daemon never took ") + kSecretsName);
        // As on a person's desktop, the session bus names the accessibility bus.
        const QString accessibility = desktopAccessibilityBus();
        if (accessibility.isEmpty())
            return fail(error, QStringLiteral("the test desktop has no accessibility bus"));
        m_accessibility = std::make_unique<AccessibilityBusName>(accessibility);
        if (!bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), m_accessibility.get())
            || !bus.registerService(QStringLiteral("org.a11y.Bus")))
            return fail(error, QStringLiteral("cannot offer the accessibility bus: ") + bus.lastError().message());
        return true;
    }

    QString address() const { return m_address; }

    /// The process that owns `name` on this bus; 0 when none does.
    qint64 ownerOf(const QString &name) const
    {
        QDBusConnection bus(kConnection);
        const auto pid = bus.interface()->servicePid(name);
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

private:
    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    static inline const QString kConnection = QStringLiteral("silent-prompter-bus");
    QString m_root;
    QString m_address;
    QProcess m_bus;
    QProcess m_keyring;
    std::unique_ptr<AccessibilityBusName> m_accessibility;
    bool m_connected = false;
};

} // namespace

TEST(KeyringThatNeverAnswers, TheFirstWindowAppearsAndASecondLaunchHandsOver)
{
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    SilentPrompterBus bus(desktop.root() + QStringLiteral("/silent-keyring"));
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    desktop.setSessionBus(bus.address());

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    // The first window is on the accessibility tree, where a screen reader finds it.
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] { return !(shown = accessibleTexts(pid)).filter(QStringLiteral("Войти")).isEmpty(); }, 30s))
        << shown.join(QStringLiteral(" | ")).toStdString() << "\n" << app.transcript().toStdString();
    const qint64 firstWindowMs = sinceLaunch.elapsed();
    std::cout << "first window on the accessibility tree " << firstWindowMs << " ms after launch" << std::endl;
    RecordProperty("firstWindowMs", int(firstWindowMs));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-keyring-first-window")));

    QProcess second;
    second.setProcessEnvironment(desktop.appEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    second.start(AppProcess::defaultProgram(), {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch never ended";
    const qint64 secondMs = sinceSecond.elapsed();
    std::cout << "second launch ended " << secondMs << " ms after it started" << std::endl;
    RecordProperty("secondLaunchMs", int(secondMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(app.isRunning());
    EXPECT_EQ(bus.ownerOf(QString::fromLatin1("com.orvantelisoft.vesko.Instance")), pid);

    // The keyring never answers the write: the application goes on with its values in memory.
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("keyring unavailable, keeping the session in memory")), 90s))
        << app.transcript().toStdString();
    EXPECT_TRUE(app.isRunning());
}
