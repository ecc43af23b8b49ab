/*
 * Takes a flock in the constructor and keeps the descriptor open for the object's life, since
 * closing it releases the lock. A failure is not thrown but left in the error text, so callers
 * must test isLocked().
 */
#include "filelock.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesko {

namespace {

QString lockFailure(const char *what, const QString &path)
{
    // All arguments are filled in at once, so a "%1" within the path is not replaced.
    return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

FileLock::FileLock(const QString &path, Mode mode, std::optional<std::chrono::milliseconds> timeout)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = lockFailure("open", path);
        return;
    }
    const int kind = mode == Mode::shared ? LOCK_SH : LOCK_EX;
    if (!timeout) {
        int rc;
        do
            rc = ::flock(m_fd, kind);
        while (rc != 0 && errno == EINTR);
        if (rc == 0)
            m_locked = true;
        else
            m_error = lockFailure("lock", path);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        // flock has no timed form, so it is polled every 500 microseconds. Trying before testing
        // the deadline gives a zero timeout one attempt.
        if (::flock(m_fd, kind | LOCK_NB) == 0) {
            m_locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = lockFailure("lock", path);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = QStringLiteral("%1 is held by another process").arg(path);
            return;
        }
        QThread::usleep(500);
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace vesko
