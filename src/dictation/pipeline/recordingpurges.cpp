/*
 * Runs the deletion of recordings on Qt's global thread pool and keeps a future per started job.
 * The jobs capture copies of the service pointer, the logger pointer and their arguments, not the
 * object itself. waitForAll() blocks until the stored futures finish, and the destructor calls it
 * too.
 */
#include "recordingpurges.h"

#include "diagnosticlogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace vesko {

RecordingPurges::RecordingPurges(std::shared_ptr<RecordingsService> recordings, DiagnosticLogger &log)
    : m_recordings(std::move(recordings))
    , m_log(&log)
{
}

RecordingPurges::~RecordingPurges() { waitForAll(); }

void RecordingPurges::pruneAtLaunch(const QString &supportRoot, RetentionDays retention)
{
    auto recordings = m_recordings;
    // The job holds a plain pointer, so the logger must outlive this object, whose destructor
    // waits for the job.
    DiagnosticLogger *log = m_log;
    m_running.append(QtConcurrent::run([recordings, log, supportRoot, retention] {
        if (!supportRoot.isEmpty()) {
            const QString legacy = supportRoot + QStringLiteral("/Vesko/anon-debug");
            QFileInfo info(legacy);
            // exists() follows a link and is false for a dangling one, hence the second test.
            if (info.exists() || info.isSymLink()) {
                // isDir() is also true for a link to a folder, and removeRecursively() would then
                // empty the link's target.
                const bool removed = info.isDir() && !info.isSymLink() ? QDir(legacy).removeRecursively() : QFile::remove(legacy);
                if (!removed)
                    log->warn(QStringLiteral("Privacy"), QStringLiteral("legacy audio diagnostics cleanup failed"));
            }
        }
        const int removed = recordings->purgeExpiredRecordings(retention);
        if (removed > 0)
            log->info(QStringLiteral("AppRecordings"), QStringLiteral("launch prune removed %1 file(s) older than %2 day(s)")
                                                             .arg(removed)
                                                             .arg(int(retention)));
    }));
}

void RecordingPurges::purge(RetentionDays days)
{
    auto recordings = m_recordings;
    m_running.append(QtConcurrent::run([recordings, days] { recordings->purgeExpiredRecordings(days); }));
}

void RecordingPurges::waitForAll()
{
    for (auto &future : m_running)
        future.waitForFinished();
    m_running.clear();
}

} // namespace vesko
