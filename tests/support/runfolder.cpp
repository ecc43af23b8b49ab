#include "runfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace vesko::test {

namespace {

constexpr QLatin1StringView runFolderPrefix("vesko-tests-run.");

// A run killed at its time limit leaves its folder: those of runs whose process has gone are
// removed, and nothing else (the name carries the run's process id).
void removeFoldersOfEndedRuns(const QString &parent)
{
    const QFileInfoList folders = QDir(parent).entryInfoList({runFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink() || folder.ownerId() != ::getuid())
            continue;
        bool isNumber = false;
        const qint64 pid = folder.fileName().mid(runFolderPrefix.size()).section(QLatin1Char('.'), 0, 0).toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(folder.filePath()).removeRecursively();
    }
}

std::string runFolderPath;
pid_t runFolderOwner = 0;

void removeRunFolder()
{
    // A forked child that exits (a death test's) leaves its parent's folder alone.
    if (::getpid() == runFolderOwner)
        QDir(QFile::decodeName(runFolderPath.c_str())).removeRecursively();
}

} // namespace

// What the tests put in the temporary folder (their homes, recordings, caches) goes into a
// folder of this run's own, removed at exit: after the objects made since (the application,
// what tests keep for the whole run), so that nothing they write last makes it again.
void takeRunTemporaryFolder()
{
    if (qEnvironmentVariableIsSet("VESKO_TEST_DESKTOP_INNER"))
        return;
    const QString parent = QDir::tempPath();
    removeFoldersOfEndedRuns(parent);
    QTemporaryDir folder(parent + QLatin1Char('/') + runFolderPrefix + QString::number(::getpid()) + QStringLiteral(".XXXXXX"));
    if (!folder.isValid())
        return;
    folder.setAutoRemove(false);
    runFolderPath = QFile::encodeName(folder.path()).toStdString();
    runFolderOwner = ::getpid();
    qputenv("TMPDIR", runFolderPath.c_str());
    std::atexit(removeRunFolder);
}

} // namespace vesko::test
