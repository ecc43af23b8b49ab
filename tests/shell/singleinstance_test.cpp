// One Vesko per session, on the test session bus: a second process forwards its links and the
// activation to the first and exits 0; two started together leave one.
#include "singleinstance.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace vesko;
using namespace vesko::shell;

namespace {

/// A first process that takes the forwarded call and never answers it.
class SilentInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvantelisoft.vesko.Instance")
public:
    // The test waits for this to reach 1, which tells it that the other process has called and is
    // now waiting for a reply.
    int calls = 0;
public Q_SLOTS:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE this slot would
    // not be visible on the bus.
    Q_SCRIPTABLE void Activate(const QStringList &)
    {
        // Stops Qt from sending the automatic empty reply when the slot returns. Nothing sends one
        // later, so the caller stays waiting until the connection goes away.
        setDelayedReply(true);
        ++calls;
    }
};

// The build folder comes from the environment. If the variable is unset, the path begins at /src,
// and the existence check in SetUp stops the test.
QString veskoBinary() { return qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/src/app/vesko"); }

class SingleInstanceTest : public vesko::test::IsolatedTest {
protected:
    // A failed ASSERT here skips the test body. The name must be free beforehand, because a
    // leftover owner would turn every process started by a test into a second one.
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs the test session bus";
        ASSERT_TRUE(QFile::exists(veskoBinary()));
        ASSERT_FALSE(nameOwned()) << "another Vesko owns the name";
    }
    void TearDown() override
    {
        // A test that fails halfway returns before it ends its processes. Killing them here keeps
        // a survivor from owning the name during the next test.
        for (auto &p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    static bool nameOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(SingleInstance::busName));
    }

    // Starts the application and returns a pointer that the fixture owns, valid until the fixture
    // is destroyed. Growth of the vector moves the owning pointers but not the processes they
    // point to.
    QProcess *start(const QStringList &arguments = {}, bool withoutBus = false)
    {
        auto p = std::make_unique<QProcess>();
        if (withoutBus) {
            // setProcessEnvironment replaces the whole environment, so it starts from a copy of
            // the current one and changes only the bus address, to a socket that does not exist.
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
            p->setProcessEnvironment(environment);
        }
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(veskoBinary(), arguments);
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // Waits while the event loop runs. In some tests this process is itself the first instance and
    // must answer the call of the process it waits for; a blocking waitForFinished would leave
    // that call unanswered.
    static bool finished(QProcess *p, int ms = 20000)
    {
        return vesko::test::spinUntil([p] { return p->state() == QProcess::NotRunning; }, std::chrono::milliseconds(ms));
    }

    // Joins the text of every log in the state folder, whichever process wrote it. A match
    // therefore shows that something was logged, not by whom.
    QString diagnostics() const
    {
        const QString dir = env.stateHome() + QStringLiteral("/Vesko");
        QString text;
        for (const QString &name : QDir(dir).entryList({QStringLiteral("*.log")}))
            text += QString::fromUtf8(vesko::test::TestEnvironment::readFile(dir + QLatin1Char('/') + name));
        return text;
    }

    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(SingleInstanceTest, SecondProcessForwardsItsLinkAndExitsZero)
{
    // The test process plays the first instance, so the forwarded links can be observed directly
    // through the signal.
    SingleInstance first;
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QList<QStringList> activations;
    QObject::connect(&first, &SingleInstance::activationRequested, [&](const QStringList &urls) { activations.append(urls); });

    QProcess *second = start({QStringLiteral("vesko://auth/callback?code=abc123&state=s"), QStringLiteral("https://example.com/x")});
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(activations.size(), 1);
    // Only Vesko's own links are forwarded.
    EXPECT_EQ(activations[0], QStringList{QStringLiteral("vesko://auth/callback?code=abc123&state=s")});

    // A launch without links still has to activate the first process, so a second entry is
    // expected, with an empty list.
    QProcess *third = start();
    ASSERT_TRUE(finished(third));
    EXPECT_EQ(third->exitCode(), 0);
    ASSERT_EQ(activations.size(), 2);
    EXPECT_TRUE(activations[1].isEmpty());
}

// What the links ask of the person (a question that waits for an answer) comes after the answer
// to the second process, which exits meanwhile.
TEST_F(SingleInstanceTest, TheSecondProcessExitsWhileTheFirstStillHandlesItsLinks)
{
    SingleInstance first;
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    // The handler below captures this variable by reference. It is still null when the handler is
    // connected, but is assigned before the event loop runs again and can deliver the signal.
    QProcess *second = nullptr;
    bool handled = false;
    bool secondEndedMeanwhile = false;
    QObject::connect(&first, &SingleInstance::activationRequested, [&](const QStringList &) {
        // As a question would: the handler runs the event loop until the person answers, here
        // until the second process ends (or gives up waiting for it).
        secondEndedMeanwhile = finished(second, 20000);
        handled = true;
    });
    second = start({QStringLiteral("vesko://auth/callback?code=abc123&state=s")});
    // The limit is longer than the 20 seconds the handler allows. If the second process did wait
    // for the handler, it would still end within this time, and the last check would name the
    // cause instead of a timeout here.
    ASSERT_TRUE(finished(second, 60000));
    EXPECT_EQ(second->exitCode(), 0);
    // The second process may end before the handler has run to its end, so this waits for the flag
    // set on its last line.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return handled; }, std::chrono::seconds(30)));
    EXPECT_TRUE(secondEndedMeanwhile) << "the second process waited for the first to handle its links";
}

TEST_F(SingleInstanceTest, TwoSimultaneousStartsLeaveOne)
{
    // Nothing is awaited between the two starts, so either process may win the name and the rest
    // of the test must not assume which.
    QProcess *a = start();
    QProcess *b = start();
    // One of them exits 0 at once; the other runs on as the owner of the name.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
                                       std::chrono::seconds(20)));
    // If both have ended, a counts as gone and b as the survivor, and the Running check below then
    // fails.
    QProcess *gone = a->state() == QProcess::NotRunning ? a : b;
    QProcess *survivor = gone == a ? b : a;
    EXPECT_EQ(gone->exitCode(), 0);
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(300)); // the survivor does not end in 300 ms
    EXPECT_EQ(survivor->state(), QProcess::Running);
    ASSERT_TRUE(vesko::test::spinUntil(&SingleInstanceTest::nameOwned));
    // The bus reports which process owns the name. Comparing it with the survivor's id proves that
    // the running process really holds it.
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(SingleInstance::busName));
    EXPECT_EQ(qint64(pid.value()), survivor->processId());

    // The survivor got the activation of the other one.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return diagnostics().contains(QStringLiteral("activated by another launch")); }));

    // SIGTERM goes through the quit path and ends it with status 0.
    ::kill(pid_t(survivor->processId()), SIGTERM);
    ASSERT_TRUE(finished(survivor));
    // A process that SIGTERM kills by default reports CrashExit, so NormalExit shows that the
    // signal was handled.
    EXPECT_EQ(survivor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(survivor->exitCode(), 0);
    EXPECT_TRUE(vesko::test::spinUntil([] { return !nameOwned(); }));
}

TEST_F(SingleInstanceTest, LinkGivenToASecondProcessReachesTheRunningApplication)
{
    QProcess *first = start();
    // The second start has to wait until the name is owned. Otherwise it could win the race, and
    // the roles in this test would be swapped.
    ASSERT_TRUE(vesko::test::spinUntil(&SingleInstanceTest::nameOwned, std::chrono::seconds(20)));
    QProcess *second = start({QStringLiteral("vesko://auth/callback?code=secret-code")});
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return diagnostics().contains(QStringLiteral("auth link received: /callback")); }));
    // This comes after the log line about the link has appeared, so the link has already been
    // handled when its code is looked for.
    EXPECT_FALSE(diagnostics().contains(QStringLiteral("secret-code"))); // the code is never logged
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(SingleInstanceTest, LinksOfASecondLaunchOutliveAFirstProcessThatEndsWithoutAnswering)
{
    // A named connection separate from sessionBus() can be closed on its own, while the shared one
    // keeps serving the queries about the name's owner.
    const QString connection = QStringLiteral("silent-first-instance");
    SilentInstance silent;
    {
        // The handle lives only in this block. disconnectFromBus closes a connection once no
        // QDBusConnection object refers to it, so a handle still in scope would keep the name
        // owned.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        // The object is registered before the name, so a process that sees the name taken can
        // already reach Activate.
        ASSERT_TRUE(bus.registerObject(QString::fromLatin1(SingleInstance::objectPath), &silent, QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(bus.registerService(QString::fromLatin1(SingleInstance::busName)));
    }
    QProcess *second = start({QStringLiteral("vesko://auth/callback?code=kept-code")});
    // The second condition ends the wait early if the process quits without calling; the assertion
    // after it then reports that case.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return silent.calls == 1 || second->state() == QProcess::NotRunning; },
                                       std::chrono::seconds(20)));
    ASSERT_EQ(silent.calls, 1) << "the second launch never asked";
    // The first process ends without an answer: the second takes the name and the link.
    QDBusConnection::disconnectFromBus(connection);
    ASSERT_TRUE(vesko::test::spinUntil(
        [&] {
            // While the name has no owner the reply is an error, so its validity is checked before
            // the value is used.
            const auto pid = QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(SingleInstance::busName));
            return (pid.isValid() && qint64(pid.value()) == second->processId()) || second->state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20)));
    ASSERT_EQ(second->state(), QProcess::Running) << "the second launch ended and took the link with it";
    EXPECT_TRUE(vesko::test::spinUntil([&] { return diagnostics().contains(QStringLiteral("auth link received: /callback")); },
                                       std::chrono::seconds(20)));
    ::kill(pid_t(second->processId()), SIGTERM);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second->exitCode(), 0);
}

TEST_F(SingleInstanceTest, WithoutASessionBusALockFileKeepsOneInstance)
{
    QProcess *first = start({}, true);
    const QString lock = env.runtimeDir() + QStringLiteral("/vesko/instance.lock");
    // The second process starts only after the lock file exists. Started at the same moment, it
    // could take the lock first and the test would wait for the wrong one to end.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return QFile::exists(lock); }, std::chrono::seconds(20)));
    QProcess *second = start({}, true);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(SingleInstanceTest, HelpAndVersionAnswerWithoutClaimingTheInstanceAndAnUnknownOptionFails)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        QByteArray output;
    };
    // Each output is a fragment that must occur somewhere in what the process prints. For example,
    // -h is recognised by the --version line in the list of options.
    const std::vector<Case> cases = {
        {{QStringLiteral("--version")}, 0, "Vesko 0.1.0"},
        {{QStringLiteral("--help")}, 0, "--add-to-dictionary"},
        {{QStringLiteral("-h")}, 0, "--version"},
        {{QStringLiteral("--no-such-option")}, 1, "no-such-option"},
        // Qt's own texts of the command line speak Russian too.
        {{QStringLiteral("--help")}, 0, "Параметры:"},
        {{QStringLiteral("--no-such-option")}, 1, "Неизвестный параметр"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The process is started directly and not through start(), which forwards the error
        // channel and would leave no error text to read below. Blocking is fine here because this
        // process serves no calls.
        QProcess p;
        p.start(veskoBinary(), c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // Both channels are joined, so the test does not depend on whether a text goes to standard
        // output or standard error.
        EXPECT_TRUE((p.readAllStandardOutput() + p.readAllStandardError()).contains(c.output));
        EXPECT_FALSE(nameOwned()) << "answering an option claimed the instance";
    }
}

TEST(AcceptedLinksTest, OnlyWellFormedVeskoLinks)
{
    // Two of the five arguments survive, in their original order. The file link and the option are
    // not vesko links, the third is dropped for its 9000-character tail, and the last is accepted
    // with its scheme turned to lower case.
    const QStringList links = SingleInstance::acceptedLinks({QStringLiteral("vesko://auth/recovery?token=t"),
                                                             QStringLiteral("file:///etc/passwd"), QStringLiteral("--verbose"),
                                                             QStringLiteral("vesko://auth/") + QString(9000, QLatin1Char('a')),
                                                             QStringLiteral("VESKO://auth/callback")});
    EXPECT_EQ(links, (QStringList{QStringLiteral("vesko://auth/recovery?token=t"), QStringLiteral("vesko://auth/callback")}));
}

} // namespace

#include "singleinstance_test.moc"
