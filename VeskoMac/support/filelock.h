#pragma once
// @brief A flock on a separate lock file, taken with a deadline.
//
// The shared App Group files are replaced by rename, so they cannot carry a lock themselves;
// both applications lock a companion file instead. The lock file is created 0600 and never
// followed when it is a symbolic link. The lock is released when the object goes.

#include <QString>

#include <chrono>

namespace vesko {

class SharedFileLock {
public:
    enum class Mode { shared, exclusive };
    SharedFileLock(const QString &path, Mode mode, std::chrono::milliseconds timeout);
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock &) = delete;
    SharedFileLock &operator=(const SharedFileLock &) = delete;

    bool isLocked() const { return m_locked; }
    /// Why the lock was not taken.
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace vesko
