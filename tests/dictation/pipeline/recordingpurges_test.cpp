/*
 * Runs RecordingPurges against a counting recordings service and a real logger inside a temporary
 * environment. Each case builds its own rig, starts the jobs and calls waitForAll() before it
 * reads the disk, the recorded days or the log, because the work happens on pool threads. One test
 * looks at what the launch prune does to the legacy diagnostics path, the other at which purges
 * leave a log line.
 */
#include "diagnosticlogger.h"
#include "recordingpurges.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

using namespace vesko;
using vesko::test::TestEnvironment;

namespace {

/// Counts the purges it is asked for (from the pool thread) and reports `removed` files each.
class CountingRecordings final : public RecordingsService {
public:
    // To be set before a purge starts, since the tests write it without the lock.
    int removed = 0;
    int purgeExpiredRecordings(RetentionDays days) override
    {
        // Two purges may arrive at the same moment from different pool threads, and an unguarded
        // push_back would be a data race.
        std::lock_guard lock(m_mutex);
        m_days.push_back(days);
        return removed;
    }
    void setCurrentUserID(std::optional<QString>) override {}
    int removeAllRecordings() override { return 0; }
    qint64 totalRecordingBytes() override { return 0; }
    // Returns a copy taken under the lock, which the caller may sort freely.
    std::vector<RetentionDays> days()
    {
        std::lock_guard lock(m_mutex);
        return m_days;
    }

private:
    std::mutex m_mutex;
    std::vector<RetentionDays> m_days;
};

DiagnosticLogger::Options loggerOptions(const TestEnvironment &env)
{
    DiagnosticLogger::Options options;
    options.directory = env.root() + QStringLiteral("/logs");
    return options;
}

// The member order matters: env is built first because the logger options and root read it, and it
// is destroyed last, after the logger that writes below it.
struct PurgesRig {
    TestEnvironment env;
    std::shared_ptr<CountingRecordings> recordings = std::make_shared<CountingRecordings>();
    DiagnosticLogger logger{loggerOptions(env)};
    QString root = env.root() + QStringLiteral("/support");
    QString legacy = root + QStringLiteral("/Vesko/anon-debug");
    QString logs() { return logger.recentLogs().value_or(QString()); }
};

} // namespace

TEST(RecordingPurgesTest, TheLaunchPruneRemovesTheLegacyDiagnosticsWithoutFollowingALink)
{
    struct Case {
        const char *name;
        std::function<void(PurgesRig &)> lay;
        bool keepsOutside; // the folder a link pointed at is still there
    };
    const std::vector<Case> cases = {
        {"absent", [](PurgesRig &) {}, false},
        {"folder",
         [](PurgesRig &rig) {
             // A nested folder with a file in it, so removing just an empty directory would not be
             // enough.
             ASSERT_TRUE(QDir().mkpath(rig.legacy + QStringLiteral("/inner")));
             TestEnvironment::writeFile(rig.legacy + QStringLiteral("/inner/a.wav"), "RIFF");
         },
         false},
        {"file",
         [](PurgesRig &rig) {
             ASSERT_TRUE(QDir().mkpath(rig.root + QStringLiteral("/Vesko")));
             TestEnvironment::writeFile(rig.legacy, "RIFF");
         },
         false},
        {"link to a folder elsewhere",
         [](PurgesRig &rig) {
             const QString outside = rig.env.root() + QStringLiteral("/outside");
             ASSERT_TRUE(QDir().mkpath(outside));
             // The file that a recursive removal would destroy if it went through the link.
             TestEnvironment::writeFile(outside + QStringLiteral("/keep.wav"), "RIFF");
             ASSERT_TRUE(QDir().mkpath(rig.root + QStringLiteral("/Vesko")));
             ASSERT_TRUE(QFile::link(outside, rig.legacy));
         },
         true},
        {"dangling link",
         [](PurgesRig &rig) {
             ASSERT_TRUE(QDir().mkpath(rig.root + QStringLiteral("/Vesko")));
             // QFileInfo::exists() follows links and is false here, so a removal guarded by that
             // check alone would leave the link behind.
             ASSERT_TRUE(QFile::link(rig.env.root() + QStringLiteral("/nowhere"), rig.legacy));
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PurgesRig rig;
        // An ASSERT inside the lambda leaves only the lambda. The case goes on, though the test is
        // already marked as failed.
        c.lay(rig);
        {
            RecordingPurges purges(rig.recordings, rig.logger);
            purges.pruneAtLaunch(rig.root, RetentionDays::Three);
            // Without this wait the checks below could run before the pool has done the work.
            purges.waitForAll();
        }
        const QFileInfo after(rig.legacy);
        // Both halves are needed: a dangling link does not "exist", yet it is still an entry in
        // the folder.
        EXPECT_FALSE(after.exists() || after.isSymLink());
        if (c.keepsOutside) {
            EXPECT_TRUE(QFileInfo::exists(rig.env.root() + QStringLiteral("/outside/keep.wav")));
        }
        // The recordings are purged exactly once in every case, also when there is nothing legacy
        // to remove.
        EXPECT_EQ(rig.recordings->days(), std::vector<RetentionDays>{RetentionDays::Three});
        // The service reported 0 removed files, and removing the legacy path leaves no such line
        // either.
        EXPECT_FALSE(rig.logs().contains(QStringLiteral("[Privacy]"))) << rig.logs().toStdString();
    }
}

TEST(RecordingPurgesTest, OnlyAPruneThatRemovedFilesIsLogged)
{
    for (const int removed : {0, 2}) {
        SCOPED_TRACE(removed);
        PurgesRig rig;
        rig.recordings->removed = removed;
        RecordingPurges purges(rig.recordings, rig.logger);
        purges.pruneAtLaunch(QString(), RetentionDays::Thirty);
        // This purge reports the same number of files as the launch prune, so the count below also
        // shows that it writes no "launch prune" line of its own.
        purges.purge(RetentionDays::One);
        purges.waitForAll();
        // Both ran; they run side by side on the pool, in no set order.
        std::vector<RetentionDays> ran = rig.recordings->days();
        // Sorting puts One before Thirty, whichever job finished first.
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, (std::vector<RetentionDays>{RetentionDays::One, RetentionDays::Thirty}));
        const QString logs = rig.logs();
        EXPECT_EQ(logs.contains(QStringLiteral("launch prune removed 2 file(s) older than 30 day(s)")), removed == 2)
            << logs.toStdString();
        EXPECT_EQ(logs.count(QStringLiteral("launch prune")), removed == 2 ? 1 : 0);
    }
}
