// The running application's crash report pass over stored report files and the real service
// client, against the local fake service: what each answer does to the files, the size edge,
// and the 600 s throttle on the virtual clock.
#include <app/live/modelviews.h>

#include <support/clock.h>
#include <support/typedsettings.h>
#include <service/servicecontext.h>
#include <diagnostics/crashreportfile.h>

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "fakereachability.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/v1/diagnostics/crash-reports");

class CrashUploadTest : public IsolatedTest {
protected:
    VirtualClock clock;
    TypedSettings settings;
    FakeHttpServer server;
    FakeReachability reachability;
    APISessionPool pool{Clock::system(), reachability};
    const QString folder = env.root() + QStringLiteral("/reports");
    app::live::CrashReportsView view{std::make_shared<ServiceContext>(signedIn(settings), nullptr, pool), settings, clock, folder};

    static TypedSettings &signedIn(TypedSettings &settings)
    {
        settings.setValue(QStringLiteral("Vesko.sessionAccountID"), QStringLiteral("0b5e6a52-8c1f-4b7e-9d3a-2f6c1e8a9b40"));
        return settings;
    }

    /// A fixture report stored `ageSeconds` before the virtual now.
    QString store(const QString &name, const QByteArray &bytes, qint64 ageSeconds)
    {
        const QString path = folder + QLatin1Char('/') + name;
        TestEnvironment::writeFile(path, bytes);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(clock.wallNow().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        return path;
    }
    static QByteArray fixture(const char *name)
    {
        return TestEnvironment::readFile(QStringLiteral(CRASH_REPORT_GOLDEN_DIR "/") + QLatin1String(name));
    }
    /// A crash report of exactly `size` bytes.
    static QByteArray reportOfSize(qsizetype size)
    {
        const QByteArray head = R"({"crashDiagnostics":[{}],"timeStampBegin":")", tail = R"("})";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    }
    static bool marked(const QString &path) { return QFile::exists(path + QStringLiteral(".uploaded")); }
    void pass() { runTask(view.uploadPendingReports(server.baseUrl().toString(), QStringLiteral("tok-1"))); }
};

TEST_F(CrashUploadTest, EachAnswerDecidesWhichReportsAreMarked)
{
    struct Case {
        int status;
        int requests;     // the pass stops after the first answer unless it goes on
        bool bothMarked;  // false: neither is marked, both wait for a later pass
    };
    for (const Case c : {Case{200, 2, true}, Case{409, 2, true}, Case{429, 1, false}, Case{503, 1, false}}) {
        SCOPED_TRACE(c.status);
        QDir(folder).removeRecursively();
        server.clearRequests();
        server.setHandler([&](const RecordedRequest &) {
            return c.status == 200 ? FakeResponse::json(200, R"({"status":"stored"})")
                                   : FakeResponse::json(c.status, R"({"error":{"code":"x","message":"y"}})");
        });
        const QString crash = store(QStringLiteral("diagnostic_1772340000_0_aaaaaaaa.json"), fixture("crash_full.json"), 300);
        const QString hang = store(QStringLiteral("diagnostic_1772340100_0_bbbbbbbb.json"), fixture("hang_only.json"), 200);
        const QString cpu = store(QStringLiteral("diagnostic_1772340200_0_cccccccc.json"), fixture("cpu_only.json"), 100);
        pass();

        const auto sent = server.requests("POST", kPath);
        ASSERT_EQ(int(sent.size()), c.requests);
        // Oldest first, the sanitised bytes nested under the file's own identifier.
        const nlohmann::json first = nlohmann::json::parse(sent[0].body.toStdString());
        EXPECT_EQ(sent[0].headers.value("authorization"), "Bearer tok-1");
        EXPECT_EQ(first["kind"], "crash");
        EXPECT_EQ(first["report_id"], CrashReportFile::reportID(fixture("crash_full.json")).toString(QUuid::WithoutBraces).toStdString());
        EXPECT_EQ(first["payload"], nlohmann::json::parse(fixture("crash_full.sanitized").toStdString()));
        if (c.requests > 1) {
            EXPECT_EQ(nlohmann::json::parse(sent[1].body.toStdString())["kind"], "hang");
        }
        EXPECT_EQ(marked(crash), c.bothMarked);
        EXPECT_EQ(marked(hang), c.bothMarked);
        // Nothing to send in it: marked by a pass that went on, never sent.
        EXPECT_EQ(marked(cpu), c.bothMarked);
        EXPECT_TRUE(QFile::exists(crash) && QFile::exists(hang));
    }
}

TEST_F(CrashUploadTest, AReportOneByteOverTheLimitIsNeverSentAndGoesAfterThirtyDays)
{
    server.setHandler([](const RecordedRequest &) { return FakeResponse::json(201, R"({"status":"stored"})"); });
    const QString fits = store(QStringLiteral("diagnostic_1_0_aaaaaaaa.json"), reportOfSize(262144), 60);
    const QString over = store(QStringLiteral("diagnostic_2_0_bbbbbbbb.json"), reportOfSize(262145), 30);
    ASSERT_EQ(QFileInfo(over).size(), 262145);
    pass();
    const auto sent = server.requests("POST", kPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body.toStdString())["report_id"],
              CrashReportFile::reportID(reportOfSize(262144)).toString(QUuid::WithoutBraces).toStdString());
    EXPECT_TRUE(marked(fits));
    EXPECT_FALSE(marked(over));

    // Exactly thirty days old it stays; one second more and the pass deletes it.
    clock.advance(std::chrono::seconds(CrashReportFile::maximumAgeSeconds - 30));
    pass();
    EXPECT_TRUE(QFile::exists(over));
    clock.advance(1s);
    pass();
    EXPECT_FALSE(QFile::exists(over));
    EXPECT_EQ(server.requests("POST", kPath).size(), 1u);
}

TEST_F(CrashUploadTest, ScheduledRunsAreSixHundredSecondsApart)
{
    EXPECT_TRUE(view.shouldScheduleRun(clock.wallNow()));
    clock.advance(599s);
    EXPECT_FALSE(view.shouldScheduleRun(clock.wallNow()));
    // A refused request does not move the window.
    clock.advance(1s);
    EXPECT_TRUE(view.shouldScheduleRun(clock.wallNow()));
    EXPECT_FALSE(view.shouldScheduleRun(clock.wallNow()));
    // A clock set back is throttled too.
    clock.shiftWall(-3600s);
    EXPECT_FALSE(view.shouldScheduleRun(clock.wallNow()));
}

} // namespace
