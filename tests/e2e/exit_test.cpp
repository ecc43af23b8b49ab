// Vesko ended while its requests are in flight: the service holds every answer but the
// account's, so the launch's requests (figures, history, dictionary, devices, analytics) and a
// dictation's upload are open when SIGTERM or Ctrl+Q comes, at a different moment each round.
// Every round must end by itself with status 0 within the grace: no crash in a network
// thread, no hang at exit.
// VESKO_EXIT_ROUNDS sets the number of rounds (a few hundred to hunt a rare fault).
#include "e2esupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vesko;
using namespace vesko::e2e;

namespace {

int exitRounds()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("VESKO_EXIT_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 8;
}

} // namespace

TEST(ExitDuringRequests, SigtermWhileTheServiceHoldsEveryAnswerEndsCleanlyEachTime)
{
    // A crash leaves its core beside the test for a look.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    FakeVeskoService &service = desktop.service();
    std::atomic<int> held{0};
    service.setAnswerFirst([&held](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.path == u"/v1/auth/me")
            return std::nullopt;
        ++held;
        // Half never answer, half answer late: a reply may arrive while the process goes.
        if (held % 2 == 0)
            return test::FakeResponse::hanging();
        test::FakeResponse late = test::FakeResponse::json(200, "{}");
        late.delay = std::chrono::milliseconds(100 + 100 * (held % 7));
        return late;
    });
    const int rounds = exitRounds();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    std::unique_ptr<TextFieldWindow> field;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        held = 0;
        // Each round waits for its own process to ask for the account.
        service.http().clearRequests();
        ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        // Some requests open, then a moment of its own each round.
        waitUntil([&] { return held >= 2 || !app->isRunning(); }, 15s);
        // Three ways out in turn: a signal at launch; a signal while a dictation's upload is
        // held; Ctrl+Q in the main window.
        const int way = round % 3;
        if (way == 1) {
            if (!field)
                field = desktop.openTextField(&error);
            ASSERT_TRUE(field) << error.toStdString();
            if (desktop.waitUntilReady(&error)) {
                const auto heldBefore = int(held);
                desktop.dictateInto([&] { return field->bringToFront(); }, speechWav());
                waitUntil([&] { return held > heldBefore || !app->isRunning(); }, 10s);
            }
        }
        const auto moment = std::chrono::milliseconds(QRandomGenerator::global()->bounded(0, 1200));
        waitUntil([] { return false; }, moment);
        ASSERT_TRUE(app->isRunning()) << "round " << round << ": ended before the signal\n" << app->transcript().toStdString();
        if (way == 2 && activateWindowOf(app->processId(), QStringLiteral("Vesko"), 5s)) {
            keys.chord(Keyboard::leftControl, Keyboard::keyQ);
            waitUntil([&] { return !app->isRunning(); }, 15s);
        }
        app->stop(15s);
        if (!app->exitedNormally() || app->exitCode() != 0)
            failures << QStringLiteral("round %1 (way %2, %3 ms, %4 held): %5 %6\n%7")
                            .arg(round)
                            .arg(way)
                            .arg(moment.count())
                            .arg(int(held))
                            .arg(app->exitedNormally() ? QStringLiteral("exit code") : QStringLiteral("ended by a signal"))
                            .arg(app->exitCode())
                            .arg(app->transcript(30));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << rounds << " rounds:\n"
                                    << failures.join(QStringLiteral("\n")).toStdString();
}

namespace {

/// An X server of the application's own, so that taking it away leaves the test's desktop.
// Whether the abstract socket that clients try first for display `number` is the server
// `pid`'s: a compositor's XWayland of a test beside this one may hold the same number, answer
// xdpyinfo, and refuse the application.
bool holdsAbstractSocket(qint64 pid, const QByteArray &number)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = "@/tmp/.X11-unix/X" + number;
    QByteArray inode;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[7] == name && fields[3] == "00010000") {
            inode = fields[6];
            break;
        }
    }
    if (inode.isEmpty())
        return false;
    const std::string target = "socket:[" + inode.toStdString() + "]";
    std::error_code failed;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable).string() == target)
            return true;
    }
    return false;
}

struct OwnDisplay {
    std::unique_ptr<QProcess> server;
    QString display;
    bool start()
    {
        // As the test desktop's: no access list, and no reset when the readiness probe (its
        // first client) leaves, which refused the next client while it ran.
        // A server whose number another one answers keeps it until the next one has its own,
        // so that the next takes another number (they take the lowest free one).
        std::vector<std::unique_ptr<QProcess>> passedOver;
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto candidate = std::make_unique<QProcess>();
            candidate->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                      QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                      QStringLiteral("tcp"), QStringLiteral("-ac"), QStringLiteral("-noreset")});
            if (!candidate->waitForStarted(10000))
                return false;
            waitUntil([&] { return candidate->canReadLine() || candidate->state() != QProcess::Running; }, 20s);
            const QByteArray number = candidate->readLine().trimmed();
            if (number.isEmpty())
                return false;
            const QString name = u':' + QString::fromLatin1(number);
            // Ready once a client gets its answers from this server.
            const bool own = waitUntil([&] {
                QProcess probe;
                probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), name});
                return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
                    holdsAbstractSocket(candidate->processId(), number);
            }, 10s);
            if (own) {
                server = std::move(candidate);
                display = name;
                break;
            }
            passedOver.push_back(std::move(candidate));
        }
        for (auto &other : passedOver) {
            other->kill();
            other->waitForFinished(5000);
        }
        return server != nullptr;
    }
    /// What the server said and whether it still runs: for a launch it refused.
    std::string describe() const
    {
        if (!server)
            return "no server";
        return (server->state() == QProcess::Running ? "Xvfb " : "Xvfb gone, ") + display.toStdString() + ": "
            + server->readAllStandardError().toStdString();
    }
    ~OwnDisplay()
    {
        if (!server)
            return;
        server->kill();
        server->waitForFinished(5000);
    }
};

} // namespace

// The X server goes while the requests are open (a desktop torn down): the application ends
// without a crash, whatever ends it. VESKO_EXIT_ROUNDS sets the rounds too.
TEST(ExitDuringRequests, TheDisplayGoingWhileRequestsAreOpenEndsWithoutACrash)
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    std::atomic<int> held{0};
    FakeVeskoService &service = desktop.service();
    service.setAnswerFirst([&held](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.path == u"/v1/auth/me")
            return std::nullopt;
        ++held;
        if (held % 2 == 0)
            return test::FakeResponse::hanging();
        test::FakeResponse late = test::FakeResponse::json(200, "{}");
        late.delay = std::chrono::milliseconds(100 + 100 * (held % 7));
        return late;
    });
    const int rounds = std::max(1, exitRounds() / 4);
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        held = 0;
        // Each round waits for its own process to ask for the account.
        service.http().clearRequests();
        OwnDisplay x;
        ASSERT_TRUE(x.start()) << "no X server of its own";
        desktop.setAppEnvironment(QStringLiteral("DISPLAY"), x.display);
        ASSERT_TRUE(desktop.launch(&error)) << error.toStdString() << "\n" << x.describe();
        AppProcess *app = desktop.app();
        waitUntil([&] { return held >= 3 || !app->isRunning(); }, 15s);
        const auto moment = std::chrono::milliseconds(QRandomGenerator::global()->bounded(0, 1200));
        waitUntil([] { return false; }, moment);
        x.server->terminate();
        waitUntil([&] { return !app->isRunning(); }, 20s);
        app->stop(5s);
        if (!app->exitedNormally())
            failures << QStringLiteral("round %1 (%2 ms, %3 held): ended by a signal\n%4")
                            .arg(round)
                            .arg(moment.count())
                            .arg(int(held))
                            .arg(app->transcript(30));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << rounds << " rounds:\n"
                                    << failures.join(QStringLiteral("\n")).toStdString();
}
