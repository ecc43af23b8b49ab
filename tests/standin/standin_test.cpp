// The stand-in program itself, in a private home: what it says, the account it keeps, what it
// answers to the application's own sign-in and service clients, and the run script around it.
#include "conditionwait.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

// The address in every sign-in of this file. The program must name it in its console too, so the
// checks compare that text against this constant.
const QString kEmail = QStringLiteral("local@vesko.localhost");
// The names under which the program writes its address file, and also the names by which a person
// sets up a service. Runs that expect the program to start must not inherit them.
const QStringList kServiceSettings{QStringLiteral("VeskoAPIBaseURL"), QStringLiteral("VeskoHostedBackendURL"),
                                   QStringLiteral("VeskoHostedBackendKey")};

using vesko::test::waitUntil;

// Copies the environment of the test process and takes the three service settings out of it. A
// service configured on the machine that runs the tests would otherwise make the program end with
// code 3 instead of listening.
QProcessEnvironment withoutService()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : kServiceSettings)
        environment.remove(name);
    return environment;
}

// Reads lines of the form name=value into a map. The split is at the first '=', so a value may
// hold more of them: "A=b=c" gives A the value "b=c". Lines without '=' or with nothing before it
// are skipped, which covers the empty piece after the last newline, and a repeated name keeps its
// last value.
std::map<QString, QString> readSettingsFile(const QString &path)
{
    std::map<QString, QString> values;
    for (const QByteArray &line : test::TestEnvironment::readFile(path).split('\n'))
        if (const qsizetype at = line.indexOf('='); at > 0)
            values[QString::fromUtf8(line.left(at))] = QString::fromUtf8(line.mid(at + 1));
    return values;
}

/// One run of the stand-in program, ended when the object goes.
class StandinRun {
public:
    // Starts the program without waiting for it, so a test calls listening() before it uses the
    // settings. Two runs given the same folder use the same address file, one after the other.
    explicit StandinRun(const QString &folder, QProcessEnvironment environment = withoutService())
        : m_addresses(folder + QStringLiteral("/addresses"))
    {
        // listening() takes the existence of this file as the sign of readiness. Left over from an
        // earlier run in the same folder, it would hand out the addresses of a process that has
        // ended.
        QFile::remove(m_addresses);
        m_process.setProcessEnvironment(environment);
        // The ports are not known in advance; the test learns them from the address file.
        m_process.start(QStringLiteral(VESKO_STANDIN_PROGRAM), {QStringLiteral("--any-port"), QStringLiteral("--address-file"), m_addresses});
    }
    ~StandinRun()
    {
        // Asks the process to end and gives it ten seconds, so that the files it keeps are settled
        // before a test reads them or starts the next run in the same home.
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    /// Waits until it listens; its settings for the application then.
    bool listening()
    {
        // The wait also stops when the process has ended, so a program that refuses to start fails
        // here at once and not after 20 seconds.
        if (!waitUntil([&] { return QFile::exists(m_addresses) || m_process.state() == QProcess::NotRunning; }, 20s))
            return false;
        // Reached after an early exit too. The count of three is what tells a started service from
        // a process that ended without writing its addresses.
        settings = readSettingsFile(m_addresses);
        return settings.size() == 3;
    }
    // Reading takes the output out of the process's buffer, so the pieces are collected in
    // m_console and each call returns everything said so far. Callers can poll it for one line and
    // later search the same text for another.
    QString console()
    {
        m_console += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_console;
    }
    QProcess &process() { return m_process; }
    // Needs a listening() that returned true: at() throws when a setting is missing.
    HostedBackendConfig backend() const
    {
        HostedBackendConfig c;
        c.projectURL = QUrl(settings.at(QStringLiteral("VeskoHostedBackendURL")));
        c.anonKey = settings.at(QStringLiteral("VeskoHostedBackendKey"));
        return c;
    }

    std::map<QString, QString> settings;

private:
    QString m_addresses;
    QProcess m_process;
    QString m_console;
};

// The status stays 0 when no HTTP answer came, so a comparison with a real status code fails.
struct Answer {
    int status = 0;
    QByteArray body;
};

// One blocking request to the service. An empty token sends no Authorization header at all, which
// is how the 401 case is made. Methods other than GET carry "{}" as their body.
Answer ask(const QString &base, const QString &path, const QString &token = {}, const QByteArray &method = "GET")
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base + path));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.sendCustomRequest(request, method, method == "GET" ? QByteArray() : QByteArray("{}"));
    // Runs until the reply is complete or 20 seconds have passed. After a timeout the status
    // attribute is not set and converts to 0.
    waitUntil([&] { return reply->isFinished(); }, 20s);
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return answer;
}

// Signs in through the application's own client with a storage of its own per call, so no session
// is carried from one sign-in to the next. A refused password comes out as the exception
// HostedBackendError.
HostedSession signIn(const HostedBackendConfig &config, const QString &password)
{
    MemorySessionStorage storage;
    HostedBackendClient client(config, storage, Clock::system());
    return test::runTask(client.signInWithPassword(kEmail, password));
}

} // namespace

// Follows one account through two runs of the program in the same home. The first run creates it,
// the files are inspected once that process has ended, and the second run must recognise the
// password, the refresh token and the settings left behind.
TEST(Standin, OneLocalAccountSignsInIsDeviceOnlyAndStaysAcrossRuns)
{
    test::TestEnvironment env;
    const QString folder = env.dataHome() + QStringLiteral("/vesko-standin");
    // Declared outside the block of the first run because the kept file and the second run are
    // compared with them after that process is gone.
    QString accountId;
    QString refreshToken;
    {
        StandinRun run(env.root());
        ASSERT_TRUE(run.listening()) << run.console().toStdString();
        // Its console says what it is, and how to sign in.
        ASSERT_TRUE(waitUntil([&] { return run.console().contains(QStringLiteral("A real service:")); }, 10s)) << run.console().toStdString();
        // Taken after the line "A real service:" has arrived. The address file and the console are
        // separate channels, so listening() alone does not mean that the text is there.
        const QString console = run.console();
        EXPECT_TRUE(console.contains(QStringLiteral("this is NOT the Vesko service"))) << console.toStdString();
        EXPECT_TRUE(console.contains(QStringLiteral("«Только на этом компьютере»"))) << console.toStdString();
        EXPECT_TRUE(console.contains(kEmail + QStringLiteral(" and a password of your choice"))) << console.toStdString();
        // The two settings that are addresses must point at this computer. The third is a key and
        // has no host.
        for (const QString &name : {QStringLiteral("VeskoAPIBaseURL"), QStringLiteral("VeskoHostedBackendURL")})
            EXPECT_EQ(QUrl(run.settings.at(name)).host(), QStringLiteral("127.0.0.1")) << name.toStdString();

        // The first password chooses the account's; another one is refused afterwards.
        const HostedSession session = signIn(run.backend(), QStringLiteral("мой пароль"));
        accountId = session.user.id;
        refreshToken = session.refreshToken;
        EXPECT_EQ(session.user.email, kEmail);
        // The account now has a password, so a different one must be refused and must not replace
        // the first.
        EXPECT_THROW(signIn(run.backend(), QStringLiteral("другой")), HostedBackendError);

        // The service knows the account by its session, and says it is unavailable for the rest.
        const QString service = run.settings.at(QStringLiteral("VeskoAPIBaseURL"));
        // The answer must contain the id that the sign-in gave, so both addresses speak of the
        // same account. The same path without a token gives 401.
        const Answer me = ask(service, QStringLiteral("/v1/auth/me"), session.accessToken);
        EXPECT_EQ(me.status, 200);
        EXPECT_TRUE(me.body.contains(accountId.toUtf8())) << me.body.toStdString();
        EXPECT_EQ(ask(service, QStringLiteral("/v1/auth/me")).status, 401);
        // A valid token is sent, so 503 here means that the feature is unavailable and not that
        // the caller is unknown.
        for (const QString &path : {QStringLiteral("/v1/stylization"), QStringLiteral("/v1/translations"), QStringLiteral("/v1/summaries/conversation"),
                                    QStringLiteral("/v1/transcriptions")})
            EXPECT_EQ(ask(service, path, session.accessToken, "POST").status, 503) << path.toStdString();
        EXPECT_EQ(ask(service, QStringLiteral("/v1/transcripts/sync/snapshot"), session.accessToken).status, 503);

        // The account is device-only in the application's settings.
        TypedSettings settings(env.configHome() + QStringLiteral("/Vesko/settings.json"));
        // The settings key ends in the account id in lower case, whatever case the service used
        // for it.
        EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.localRecognition.v1.") + accountId.toLower()), QStringLiteral("onDevice"));
    }

    // Kept in the data folder, private, with no password or token in the clear.
    const QString file = folder + QStringLiteral("/account.json");
    // The folder and the file give access to their owner alone.
    EXPECT_EQ(test::TestEnvironment::mode(folder), 0700);
    EXPECT_EQ(test::TestEnvironment::mode(file), 0600);
    const QByteArray kept = test::TestEnvironment::readFile(file);
    EXPECT_TRUE(kept.contains(accountId.toUtf8()));
    // The password has Cyrillic letters, so the search is for its UTF-8 bytes.
    EXPECT_FALSE(kept.contains(QStringLiteral("мой пароль").toUtf8()));
    EXPECT_FALSE(kept.contains(refreshToken.toUtf8()));

    // The next run: the same account, the chosen password, and the session of the run before.
    {
        // The mode is changed between the runs, in a block of its own so that this settings object
        // is gone before the program starts. The second run must find "automatic" and leave it,
        // where the first run had written "onDevice".
        TypedSettings settings(env.configHome() + QStringLiteral("/Vesko/settings.json"));
        settings.setValue(QStringLiteral("Vesko.localRecognition.v1.") + accountId.toLower(), QStringLiteral("automatic"));
    }
    // The same root leads to the same data folder. The ports can differ from those of the first
    // run, so the clients below take their configuration from this run.
    StandinRun again(env.root());
    ASSERT_TRUE(again.listening()) << again.console().toStdString();
    ASSERT_TRUE(waitUntil([&] { return again.console().contains(QStringLiteral("A real service:")); }, 10s));
    // With an account already kept, the console no longer offers a password of the person's choice
    // but asks for the one chosen before.
    EXPECT_TRUE(again.console().contains(QStringLiteral("the password of your first sign-in"))) << again.console().toStdString();
    EXPECT_EQ(signIn(again.backend(), QStringLiteral("мой пароль")).user.id, accountId);
    MemorySessionStorage storage;
    // A stored session in which the refresh token alone comes from the first run; the access token
    // is made up and the user is empty. The refresh has to find the account from that token.
    storage.store(QStringLiteral("session"), QByteArray::fromStdString(HostedSession{QStringLiteral("old"), refreshToken, 1, {}}.toJson().dump()));
    HostedBackendClient client(again.backend(), storage, Clock::system());
    EXPECT_EQ(test::runTask(client.refreshSession()).user.id, accountId) << "the session of the run before was lost";
    // A mode the person chose stays theirs.
    TypedSettings settings(env.configHome() + QStringLiteral("/Vesko/settings.json"));
    // Read after the second run has started, signed in and refreshed, so none of these steps may
    // have put the mode back.
    EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.localRecognition.v1.") + accountId.toLower()), QStringLiteral("automatic"));
}

// Damaged account data must neither stop the program nor be lost.
TEST(Standin, AnUnreadableAccountFileIsKeptAsideAndANewAccountBegins)
{
    test::TestEnvironment env;
    const QString folder = env.dataHome() + QStringLiteral("/vesko-standin");
    QDir().mkpath(folder);
    // JSON that breaks off after a key, as a half-written file would.
    test::TestEnvironment::writeFile(folder + QStringLiteral("/account.json"), "{\"format\":1,\"account\":");
    StandinRun run(env.root());
    ASSERT_TRUE(run.listening()) << run.console().toStdString();
    // The old bytes must be found unchanged under the new name.
    EXPECT_EQ(test::TestEnvironment::readFile(folder + QStringLiteral("/account.json.unreadable")), "{\"format\":1,\"account\":");
    EXPECT_FALSE(signIn(run.backend(), QStringLiteral("пароль")).user.id.isEmpty());
}

// A service named in the environment or in the application's settings file is enough, one setting
// of the three in either place, for the program to refuse to start.
TEST(Standin, AServiceSetUpByThePersonMeansNoStandin)
{
    test::TestEnvironment env;
    struct Case {
        const char *how;
        std::function<void(QProcessEnvironment &)> setUp;
    };
    // The case of the settings file comes last because its file stays in the shared home. Placed
    // first, it would make the environment case pass without its own setting.
    const std::vector<Case> cases{
        {"the environment", [](QProcessEnvironment &e) { e.insert(QStringLiteral("VeskoAPIBaseURL"), QStringLiteral("https://api.example.org")); }},
        {"the settings file",
         [&](QProcessEnvironment &) {
             // Written through a temporary object that is gone when the statement ends, before the
             // program is started.
             TypedSettings(env.configHome() + QStringLiteral("/Vesko/settings.json"))
                 .setValue(QStringLiteral("VeskoHostedBackendURL"), QStringLiteral("https://auth.example.org"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QProcessEnvironment environment = withoutService();
        c.setUp(environment);
        StandinRun run(env.root(), environment);
        EXPECT_FALSE(run.listening());
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first. The exit code is read after that.
        ASSERT_TRUE(run.process().state() == QProcess::NotRunning || run.process().waitForFinished(10000));
        EXPECT_EQ(run.process().exitCode(), 3);
        EXPECT_TRUE(run.console().contains(QStringLiteral("no stand-in is started"))) << run.console().toStdString();
        // The refusal must come before an account is created.
        EXPECT_FALSE(QFile::exists(env.dataHome() + QStringLiteral("/vesko-standin/account.json")));
    }
}

namespace {
/// A build folder whose Vesko is a script that says what it was given and whether the service
/// answers on the address it was given.
QString stubBuild(const QString &root)
{
    const QString build = root + QStringLiteral("/build");
    QDir().mkpath(build + QStringLiteral("/tools/standin"));
    QDir().mkpath(build + QStringLiteral("/src/app"));
    QFile::link(QStringLiteral(VESKO_STANDIN_PROGRAM), build + QStringLiteral("/tools/standin/vesko-standin"));
    const QString vesko = build + QStringLiteral("/src/app/vesko");
    test::TestEnvironment::writeFile(vesko, R"(#!/usr/bin/env bash
{
  echo "api=${VeskoAPIBaseURL:-}"
  echo "args=$*"
  url="${VeskoAPIBaseURL#http://}"
  if [ "${url%%:*}" = 127.0.0.1 ] && exec 3<>"/dev/tcp/127.0.0.1/${url##*:}"; then
    printf 'GET /v1/config HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' >&3
    head -n 1 <&3
  fi
} > "$VESKO_STUB_REPORT"
)");
    // Without the execute permission the script could not be run as a program.
    QFile::setPermissions(vesko, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return build;
}
} // namespace

TEST(Standin, TheRunScriptStartsItBesideVeskoAndEndsItWithVesko)
{
    test::TestEnvironment env;
    const QString build = stubBuild(env.root());
    const QString report = env.root() + QStringLiteral("/report");
    for (const bool serviceSetUp : {false, true}) {
        SCOPED_TRACE(serviceSetUp ? "a service set up" : "no service");
        QProcessEnvironment environment = withoutService();
        environment.insert(QStringLiteral("VESKO_STUB_REPORT"), report);
        // Hands the option to the program through the script, so that the test does not depend on
        // a fixed port being free.
        environment.insert(QStringLiteral("VESKO_STANDIN_OPTIONS"), QStringLiteral("--any-port"));
        if (serviceSetUp)
            environment.insert(QStringLiteral("VeskoAPIBaseURL"), QStringLiteral("https://api.example.org"));
        QProcess script;
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral(VESKO_RUN_WITH_STANDIN), {build, QStringLiteral("--dictation")});
        // The stub ends by itself, so a script that is still running after a minute has not ended
        // with it.
        ASSERT_TRUE(script.waitForFinished(60000)) << script.readAllStandardError().toStdString();
        const QString console = QString::fromUtf8(script.readAllStandardOutput());
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(test::TestEnvironment::readFile(report)).split(u'\n');
        // The text after the last newline counts as a line, so a report of two lines splits into
        // three. When no HTTP answer came, lines[2] is that empty text and the status check
        // further down fails.
        ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("args=--dictation"));
        if (serviceSetUp) {
            // The address set by the person must reach Vesko unchanged.
            EXPECT_EQ(lines[0], QStringLiteral("api=https://api.example.org"));
            EXPECT_FALSE(console.contains(QStringLiteral("NOT the Vesko service"))) << console.toStdString();
            continue;
        }
        EXPECT_TRUE(console.contains(QStringLiteral("NOT the Vesko service"))) << console.toStdString();
        ASSERT_TRUE(lines[0].startsWith(QStringLiteral("api=http://127.0.0.1:"))) << lines[0].toStdString();
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("HTTP/1.1 200"))) << "the stand-in did not answer Vesko";
        // Once Vesko ended, nothing listens there any more.
        const QUrl api(lines[0].mid(4));
        // The script has already finished at this point, so a connection that succeeds means a
        // process was left behind.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(api.port()));
        EXPECT_FALSE(socket.waitForConnected(3000)) << "the stand-in outlived Vesko";
    }
}
