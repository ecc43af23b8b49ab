// A test run keeps what its tests put in the temporary folder in a folder of its own, removed
// when the run ends; the folder of a run that was killed is removed by the next run, and
// nothing else there is touched.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr char kChildFlag[] = "VESKO_RUN_FOLDER_CHILD";

/// This test program run again for one of the child cases below, its temporary folder under
/// `parent` (standing for /tmp).
void startChild(QProcess &child, const QString &parent, const QString &test)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), parent);
    environment.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    environment.remove(QStringLiteral("VESKO_TEST_DESKTOP_INNER"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RunFolderChild.") + test});
}

/// The path the child wrote, from its output.
QString writtenPath(QProcess &child)
{
    while (child.waitForReadyRead(30000) || child.canReadLine()) {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("wrote ")))
                return line.mid(6);
        }
    }
    return {};
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

TEST(RunFolder, WhatATestLeavesGoesWithItsRun)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    QProcess child;
    startChild(child, parent.path(), QStringLiteral("LeavesAFile"));
    const QString path = writtenPath(child);
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(path.startsWith(parent.path() + QStringLiteral("/vesko-tests-run."))) << path.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(entries(parent.path()), QStringList()) << "the run left its folder";
}

TEST(RunFolder, AKilledRunsFolderGoesAtTheNextRunAndNothingElse)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // A live run's folder (this process's), and what is not a run's folder at all.
    const QString live = parent.filePath(QStringLiteral("vesko-tests-run.%1.abcdef").arg(::getpid()));
    const QString other = parent.filePath(QStringLiteral("vesko-tests-run.notanumber"));
    const QString person = parent.filePath(QStringLiteral("notes"));
    for (const QString &folder : {live, other, person})
        ASSERT_TRUE(QDir().mkpath(folder));

    QProcess killed;
    startChild(killed, parent.path(), QStringLiteral("WaitsToBeKilled"));
    const QString left = writtenPath(killed);
    ASSERT_FALSE(left.isEmpty());
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(left)) << "a killed run cannot remove its folder";

    QProcess next;
    startChild(next, parent.path(), QStringLiteral("LeavesAFile"));
    ASSERT_FALSE(writtenPath(next).isEmpty());
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_FALSE(QFile::exists(left));
    QStringList expected{QStringLiteral("notes"), QFileInfo(live).fileName(), QFileInfo(other).fileName()};
    expected.sort();
    EXPECT_EQ(entries(parent.path()), expected);
}

// Run only as the children of the cases above.
TEST(RunFolderChild, LeavesAFile)
{
    if (!qEnvironmentVariableIsSet(kChildFlag))
        GTEST_SKIP() << "the child of RunFolder's cases";
    const QString path = QDir::tempPath() + QStringLiteral("/left.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left");
    file.close();
    std::printf("wrote %s\n", qPrintable(path));
    std::fflush(stdout);
}

TEST(RunFolderChild, WaitsToBeKilled)
{
    if (!qEnvironmentVariableIsSet(kChildFlag))
        GTEST_SKIP() << "the child of RunFolder's cases";
    const QString path = QDir::tempPath() + QStringLiteral("/left.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::printf("wrote %s\n", qPrintable(path));
    std::fflush(stdout);
    ::pause();
}
