#pragma once
// @brief A flock on a separate lock file, taken at once, with a deadline, or waiting as long
// as it takes.
//
// Files replaced by rename cannot carry a lock themselves, so their writers lock a companion
// file instead. The lock file is created 0600 and never followed when it is a symbolic link;
// a signal that interrupts the wait does not give the lock up. The lock is released when the
// object goes.
//
//   FileLock lock(folder + "/events.lock", FileLock::Mode::exclusive);
//   if (!lock.isLocked()) throw FileSystemError(lock.error());

#include <QString>

#include <chrono>
#include <optional>

namespace vesko {

class FileLock {
public:
    enum class Mode { shared, exclusive };
    /// No timeout: waits until the lock is free.
    FileLock(const QString &path, Mode mode, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isLocked() const { return m_locked; }
    /// Why the lock was not taken.
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace vesko
