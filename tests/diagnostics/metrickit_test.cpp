// The stored metric and diagnostic payloads (the listing order and removal with their markers)
// and the diagnostics bundle built over them and the log files.
#include <diagnostics/diagnosticsbundle.h>
#include <support/applicationbuild.h>
#include <diagnostics/metrickitcollector.h>

#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// Members are set up in the order they are declared, and the logger is built from the container
// path and reads the fixed time, so both have to stay above it.
class MetricKitTest : public IsolatedTest {
protected:
    const QString container = env.root() + QStringLiteral("/group");
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    std::unique_ptr<DiagnosticLogger> logger = makeLogger(container);
    std::mutex mutex;
    QStringList lines;
    int observer = logger->addObserver([this](DiagnosticLogger::Level level, const QString &category, const QString &message) {
        std::lock_guard guard(mutex);
        lines << QString::fromLatin1(DiagnosticLogger::tag(level)) + u' ' + category + u' ' + message;
    });

    // The logger takes its time from the fixture, so a test can rebuild the exact text of a log
    // line with formatLine and the same value.
    std::unique_ptr<DiagnosticLogger> makeLogger(const std::optional<QString> &group)
    {
        DiagnosticLogger::Options options;
        options.directory = group;
        options.processLabel = QStringLiteral("vesko");
        options.now = [this] { return now; };
        return std::make_unique<DiagnosticLogger>(options);
    }
    MetricKitCollector collector(const std::optional<QString> &group)
    {
        return MetricKitCollector(MetricKitCollector::makeReportsDirectory(group));
    }
    // Written out here instead of asked of the collector, so the tests also pin where the reports
    // are stored.
    QString reports() const { return container + QStringLiteral("/Diagnostics/Reports"); }
    // Hidden files are included because the tests check what happens to ".pending" and ".hidden";
    // sorting by name makes the list comparable as a whole.
    QStringList files() const
    {
        return QDir(reports()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList logged()
    {
        logger->flush();
        std::lock_guard guard(mutex);
        return lines;
    }
};

TEST_F(MetricKitTest, TheReportFoldersAreTheUsersAlone)
{
    // An older version left the folders open to everyone.
    ASSERT_TRUE(QDir().mkpath(reports()));
    // Starts both folders at read and enter for everyone, so a pass cannot come from the
    // permissions they happened to be created with.
    for (const QString &folder : {container + QStringLiteral("/Diagnostics"), reports()})
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                       | QFileDevice::ExeOther));
    // Making the collector is the step under test: it has to tighten folders that already exist,
    // and the one above the reports as well.
    MetricKitCollector c = collector(container);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Qt also reports the current user's own rights as separate flags. They are masked out, so
    // what remains must be exactly the owner's three; a leftover group or other flag fails.
    for (const QString &folder : {container + QStringLiteral("/Diagnostics"), reports()})
        EXPECT_EQ(QFile::permissions(folder) & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  owner)
            << folder.toStdString();
}

TEST_F(MetricKitTest, StoredReportsAreOldestFirstWithoutMarkersAndRemovalTakesTheirMarkers)
{
    MetricKitCollector c = collector(container);
    // Ages count back from the real time here, not from the fixture's. The file is reopened for
    // reading and writing because setting its time needs an open file and this mode does not
    // truncate the content.
    const auto store = [&](const QString &name, qint64 age) {
        const QString path = reports() + u'/' + name;
        TestEnvironment::writeFile(path, "{}");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime));
    };
    // Only ".pending": removal takes it and nothing else is there.
    store(QStringLiteral(".pending"), 0);
    // Without a stored report there is still something to remove, the ".pending" file.
    c.removeReports();
    EXPECT_TRUE(files().isEmpty());

    store(QStringLiteral("diagnostic_3_0_cccccccc.json"), 100);
    store(QStringLiteral("diagnostic_3_0_cccccccc.json.uploaded"), 100);
    store(QStringLiteral("diagnostic_9_0_dddddddd.json.uploaded"), 100); // its report went earlier
    store(QStringLiteral(".pending"), 0);
    store(QStringLiteral(".hidden"), 0);
    const QStringList stored = c.storedReports();
    // Five files are there, but markers and hidden files do not count as reports. This stops the
    // test before stored[0] if the list is empty.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QFileInfo(stored[0]).fileName(), QStringLiteral("diagnostic_3_0_cccccccc.json"));
    store(QStringLiteral("metrics_1_0_aaaaaaaa.json"), 0);
    // Metric files are listed along with the diagnostics.
    EXPECT_EQ(c.storedReports().size(), 2);

    c.removeReports();
    // Removal works from the reports: each one goes with its own marker, and ".pending" goes too.
    // A marker whose report is already gone and an unrelated hidden file stay.
    EXPECT_EQ(files(), (QStringList{QStringLiteral(".hidden"), QStringLiteral("diagnostic_9_0_dddddddd.json.uploaded")}));
}

class DiagnosticsBundleTest : public MetricKitTest {
protected:
    DiagnosticsBundleInfo info{now, QStringLiteral("2.3.0"), QStringLiteral("412"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                               QStringLiteral("vesko")};
    // The exact opening of a bundle built from the info above, with the fixture's time in UTC. The
    // tests compare against it character by character, so a changed label or order in the header
    // shows up here.
    const QString header = QStringLiteral("=== Vesko Diagnostics Bundle ===\nGenerated: 2026-03-01T08:00:00Z\nPlatform: Linux\n"
                                          "App Version: 2.3.0 (412)\nOS: Debian GNU/Linux 12 (bookworm)\nProcess: vesko\n");
};

TEST_F(DiagnosticsBundleTest, SectionsAppearOnlyWithContent)
{
    MetricKitCollector c = collector(container);
    // Nothing has been logged and no report is stored, so there is no text at all.
    EXPECT_FALSE(diagnosticsBundle(*logger, c, info)) << "a header alone is no bundle";

    // Reports only; a file that is no UTF-8 is named but not shown.
    TestEnvironment::writeFile(reports() + QStringLiteral("/metrics_1_0_aaaaaaaa.json"), "{\"м\":1}");
    // The bytes ff and fe never occur in UTF-8, so decoding must fail, while the Cyrillic letter
    // in the other file has to come through unchanged.
    TestEnvironment::writeFile(reports() + QStringLiteral("/diagnostic_2_0_bbbbbbbb.json"), "\xff\xfe{");
    const auto onlyReports = diagnosticsBundle(*logger, c, info);
    ASSERT_TRUE(onlyReports);
    // The two files are written right after each other and may share a modification time, so the
    // test takes their order from the collector instead of assuming one.
    const QStringList names = [&] {
        QStringList out;
        for (const QString &p : c.storedReports())
            out << QFileInfo(p).fileName();
        return out;
    }();
    // The expected content follows the name that came first: the metrics file shows its text, the
    // diagnostic file the failure note. The second entry is then the other of the two.
    const QString first = names[0] == QStringLiteral("metrics_1_0_aaaaaaaa.json") ? QStringLiteral("{\"м\":1}\n") : QStringLiteral("(failed to read)\n");
    const QString second = first.startsWith(u'(') ? QStringLiteral("{\"м\":1}\n") : QStringLiteral("(failed to read)\n");
    EXPECT_EQ(*onlyReports, header + QStringLiteral("\n=== MetricKit Reports (2) ===\n\n--- ") + names[0] + QStringLiteral(" ---\n") + first
                                + QStringLiteral("\n--- ") + names[1] + QStringLiteral(" ---\n") + second);

    // A line logged just before the call is there, and an empty line precedes the reports.
    logger->info(QStringLiteral("Problem"), QStringLiteral("about to send"));
    // The test does not flush the logger itself, so the bundle has to bring in lines that are
    // still waiting to be written.
    const auto both = diagnosticsBundle(*logger, c, info);
    ASSERT_TRUE(both);
    const QString logLine = DiagnosticLogger::formatLine(now, DiagnosticLogger::Level::Info, QStringLiteral("Problem"), QStringLiteral("vesko"),
                                                         QStringLiteral("?"), QStringLiteral("about to send"));
    // Only the part up to the reports heading is compared, as the entries below it were checked in
    // full above.
    EXPECT_TRUE(both->startsWith(header + QStringLiteral("\n=== Recent Logs ===\n--- vesko.log ---\n") + logLine + QStringLiteral("\n\n=== MetricKit Reports (2) ===\n")))
        << both->toStdString();

    // Logs only, and missing version keys.
    c.removeReports();
    // Only the version is missing now; it shows as "?" while the build number stays.
    info.version.reset();
    const auto onlyLogs = diagnosticsBundle(*logger, c, info);
    ASSERT_TRUE(onlyLogs);
    EXPECT_TRUE(onlyLogs->contains(QStringLiteral("\nApp Version: ? (412)\n")));
    // The text ends with the log line and a single newline, so the dropped reports section leaves
    // no blank line behind.
    EXPECT_TRUE(onlyLogs->endsWith(logLine + u'\n'));
    EXPECT_FALSE(onlyLogs->contains(QStringLiteral("MetricKit Reports")));
}

TEST_F(DiagnosticsBundleTest, TheHeaderGivesTheVersionAndTheBuildNumberApart)
{
    // The version and the build property belong to the whole process, so the old values are kept
    // here and put back at the end for the tests that run later.
    const QString version = QCoreApplication::applicationVersion();
    const QVariant build = qApp->property("veskoBuild");
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.0"));
    setApplicationBuild(QStringLiteral("412"));
    DiagnosticsBundleInfo current = DiagnosticsBundleInfo::current();
    EXPECT_EQ(current.version, QStringLiteral("2.3.0"));
    EXPECT_EQ(current.build, QStringLiteral("412"));
    // Gives the bundle some content, since no report is stored and a header alone yields none.
    logger->info(QStringLiteral("Problem"), QStringLiteral("about to send"));
    const MetricKitCollector c = collector(container);
    const auto text = diagnosticsBundle(*logger, c, current);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("\nApp Version: 2.3.0 (412)\n"))) << text->toStdString();

    // A build made without a number says so instead of repeating the version.
    qApp->setProperty("veskoBuild", QVariant());
    // The info is a snapshot, so it is read again after the property was cleared; setting an
    // invalid QVariant removes a dynamic property.
    current = DiagnosticsBundleInfo::current();
    EXPECT_FALSE(current.build);
    EXPECT_TRUE(diagnosticsBundle(*logger, c, current)->contains(QStringLiteral("\nApp Version: 2.3.0 (?)\n")));

    QCoreApplication::setApplicationVersion(version);
    // If no build was set before the test, the saved value is invalid and this removes the
    // property again.
    qApp->setProperty("veskoBuild", build);
}

} // namespace
