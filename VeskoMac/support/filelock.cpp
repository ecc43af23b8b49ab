/*
 * Takes an advisory flock on a companion file by polling until a deadline, and gives it up by
 * closing the descriptor. The constructor blocks its thread and reports failure through isLocked()
 * and error(), so callers must check before touching the guarded data.
 */
#include "sharedfilelock.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesko {

SharedFileLock::SharedFileLock(const QString &path, Mode mode, std::chrono::milliseconds timeout)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The non-blocking flag makes flock return at once, which lets the loop honour the deadline.
    const int operation = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(m_fd, operation) == 0) {
            m_locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // Checked after an attempt, so a zero timeout still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = QStringLiteral("%1 is held by another process").arg(path);
            return;
        }
        QThread::usleep(500);
    }
}

SharedFileLock::~SharedFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace vesko
