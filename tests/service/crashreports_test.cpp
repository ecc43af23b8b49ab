// The crash report pass: clean-up, device-only stop, kinds, markers and the stop statuses.

#include <coroutinetest.h>
#include <testenvironment.h>

#include <service/crashreportuploader.h>

#include <support/async.h>

#include <shared/deviceonlypolicy.h>
#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <deque>

using namespace vesko;
using namespace vesko::test;

namespace {

/// Candidates are every "diagnostic_*.json" without a marker, by name; "old_*" files are expired.
struct FakeFiles : CrashReportFiles {
    // The time handed in is ignored; the name alone decides, so tests need not set file dates.
    QStringList expiredFiles(const QString &dir, const QDateTime &) const override
    {
        QStringList out;
        for (const auto &n : QDir(dir).entryList({QStringLiteral("old_*")}, QDir::Files))
            out << dir + "/" + n;
        return out;
    }
    // Sorted by name because the tests hand out statuses in that order: the first status belongs
    // to "diagnostic_1.json". A marker such as "diagnostic_1.json.uploaded" does not end in
    // ".json", so it is not taken for a report itself.
    QStringList uploadCandidates(const QString &dir, const QDateTime &) const override
    {
        QStringList out;
        for (const auto &n : QDir(dir).entryList({QStringLiteral("diagnostic_*.json")}, QDir::Files, QDir::Name))
            if (!QFile::exists(dir + "/" + n + ".uploaded"))
                out << dir + "/" + n;
        return out;
    }
    // Nothing means the report cannot be used, which the pass counts as skipped; other bytes go
    // through unchanged.
    std::optional<QByteArray> sanitizedPayload(const QByteArray &bytes) const override
    {
        if (bytes.startsWith("garbage"))
            return std::nullopt;
        return bytes;
    }
    QUuid reportID(const QByteArray &bytes) const override { return nameBasedUuidSha256(bytes); }
};

class CrashReportsTest : public IsolatedTest {
protected:
    QString dir() const { return env.root() + "/reports"; }
    void write(const QString &name, const QByteArray &bytes) { TestEnvironment::writeFile(dir() + "/" + name, bytes); }
    bool marked(const QString &name) const { return QFile::exists(dir() + "/" + name + ".uploaded"); }

    // Each send takes the next status from the queue; an empty queue answers 200 and a negative
    // status throws, as a lost connection would. The returned lambda is a coroutine that reads its
    // capture through the lambda object, so that object must outlive the tasks it starts.
    CrashReportSending sender()
    {
        return [this](QUuid, QString kind, QByteArray) -> QCoro::Task<int> {
            kinds << kind;
            if (statuses.empty())
                co_return 200;
            const int s = statuses.front();
            statuses.pop_front();
            if (s < 0)
                throw std::runtime_error("offline");
            co_return s;
        };
    }
    void SetUp() override
    {
        QDir().mkpath(dir());
        uploader.setLog([this](const QString &l) { lines << l; });
    }

    FakeFiles files;
    TypedSettings defaults;
    CrashReportUploader uploader{files, defaults};
    std::deque<int> statuses;
    QStringList kinds;
    QStringList lines;
};

const QByteArray kCrash = R"({"crashDiagnostics":[{"x":1}]})";
// The crash list is present but empty: the kind depends on a list having entries, not on its key
// being there.
const QByteArray kHang = R"({"crashDiagnostics":[],"hangDiagnostics":[{"y":1}]})";

TEST_F(CrashReportsTest, KindsMarkersAndRejections)
{
    write("old_metrics_1.json", "{}");
    write("diagnostic_1.json", kCrash);
    write("diagnostic_2.json", kHang);
    write("diagnostic_3.json", R"({"other":[]})");
    write("diagnostic_4.json", "garbage");
    write("diagnostic_5.json", kCrash);
    // Three statuses for five reports, since 3 has neither list and 4 is garbage, and neither is
    // sent. Report 1 gets 200, 2 gets 422, 5 gets 200: sent 2, rejected 1, skipped 2. Rejected and
    // skipped reports are marked too, so they are not tried again.
    statuses = {200, 422, 200};
    runTask(uploader.run(dir(), sender(), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(kinds, (QStringList{"crash", "hang", "crash"}));
    for (const char *n : {"diagnostic_1.json", "diagnostic_2.json", "diagnostic_3.json", "diagnostic_4.json", "diagnostic_5.json"})
        EXPECT_TRUE(marked(QString::fromLatin1(n))) << n;
    EXPECT_FALSE(QFile::exists(dir() + "/old_metrics_1.json"));
    EXPECT_EQ(lines, QStringList{"sent:2 rejected:1 skipped:2 deleted:1 stopped:-"});
}

TEST_F(CrashReportsTest, StopStatusesLeaveReportsForLater)
{
    for (int status : {429, 503, 401, -1}) {
        SCOPED_TRACE(status);
        QDir(dir()).removeRecursively();
        QDir().mkpath(dir());
        lines.clear();
        write("diagnostic_1.json", kCrash);
        write("diagnostic_2.json", kCrash);
        // Only one status is queued. If the pass went on after it, the second report would get the
        // default 200 and a marker, and the checks below would fail.
        statuses = {status};
        runTask(uploader.run(dir(), sender(), QDateTime::currentDateTimeUtc()));
        EXPECT_FALSE(marked("diagnostic_1.json"));
        EXPECT_FALSE(marked("diagnostic_2.json"));
        EXPECT_EQ(lines, QStringList{"sent:0 rejected:0 skipped:0 deleted:0 stopped:" + (status < 0 ? QStringLiteral("network") : QString::number(status))});
    }
}

TEST_F(CrashReportsTest, DeviceOnlyCleansUpButSendsNothing)
{
    const QString account = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");
    defaults.setValue(QString::fromLatin1(sessionAccountIDKey), account);
    // The stop comes after the clean-up: the expired file still counts as deleted, while the
    // report stays unsent.
    defaults.setValue(recognitionPreferenceKey(account), QStringLiteral("parakeet"));
    write("old_1.json", "{}");
    write("diagnostic_1.json", kCrash);
    runTask(uploader.run(dir(), sender(), QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(kinds.isEmpty());
    EXPECT_EQ(lines, QStringList{"sent:0 rejected:0 skipped:0 deleted:1 stopped:private"});
}

TEST_F(CrashReportsTest, RequestsDuringARunFoldIntoOneMorePass)
{
    write("diagnostic_1.json", kCrash);
    auto gate = std::make_shared<AsyncEvent>();
    int calls = 0;
    CrashReportSending slow = [&calls, gate](QUuid, QString, QByteArray) -> QCoro::Task<int> {
        ++calls;
        co_await gate->wait();
        co_return 200;
    };
    auto first = uploader.run(dir(), slow, QDateTime::currentDateTimeUtc());
    // The first pass must be inside its send before the second report is written, or it might pick
    // up both files by itself.
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    write("diagnostic_2.json", kCrash);
    // These two calls finish while the gate is still shut. If they waited for the running pass,
    // the test would hang here.
    runTask(uploader.run(dir(), slow, QDateTime::currentDateTimeUtc()));
    runTask(uploader.run(dir(), slow, QDateTime::currentDateTimeUtc()));
    // The gate stays open once set; the second report's send, in the extra pass, relies on that.
    gate->set();
    runTask(std::move(first));
    // Three requests led to one send per report, and both passes are summed up in a single line.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lines, QStringList{"sent:2 rejected:0 skipped:0 deleted:0 stopped:-"});
    // Nothing to do: no line.
    runTask(uploader.run(dir(), slow, QDateTime::currentDateTimeUtc()));
    runTask(uploader.run(std::nullopt, slow, QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(lines.size(), 1);
}

} // namespace
