/*
 * Defines the program's own fdatasync and fsync, which run passTheDisk() before they make the real
 * system call. A test sets the state through HeldDisk::shared(), and syncing threads read it under
 * the same mutex. One condition variable serves both directions: a held sync announces its arrival
 * on it, and hold(false) lets the sync go.
 */
#include "helddisk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesko::test {

HeldDisk &HeldDisk::shared()
{
    static HeldDisk disk;
    return disk;
}

void HeldDisk::hold(bool on)
{
    {
        std::lock_guard guard(lock);
        held = on;
    }
    changed.notify_all();
}

bool HeldDisk::isHeld()
{
    std::lock_guard guard(lock);
    return held;
}

void HeldDisk::fail(bool on)
{
    std::lock_guard guard(lock);
    failing = on;
}

bool HeldDisk::wasSynced(const QString &path)
{
    std::lock_guard guard(lock);
    return std::find(synced.begin(), synced.end(), QFile::encodeName(path).toStdString()) != synced.end();
}

void HeldDisk::forgetSynced()
{
    std::lock_guard guard(lock);
    synced.clear();
}

bool HeldDisk::waitUntilASyncIsHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so a sync that is already held gives true at once.
    return changed.wait_for(guard, timeout, [this] { return waiting > 0; });
}

} // namespace vesko::test

namespace {

/// Holds the calling thread while the disk is held; false when it fails.
bool passTheDisk(int fd)
{
    auto &disk = vesko::test::HeldDisk::shared();
    std::unique_lock guard(disk.lock);
    if (disk.held) {
        ++disk.waiting;
        disk.changed.notify_all();
        // Waiting gives up the lock, so a test can still call fail(true) here; failing is read
        // only after the release.
        disk.changed.wait(guard, [&] { return !disk.held; });
        --disk.waiting;
    }
    if (disk.failing) {
        errno = EIO;
        return false;
    }
    char name[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    if (n > 0)
        disk.synced.emplace_back(name, std::size_t(n));
    return true;
}

} // namespace

// Qt's QSaveFile syncs with fdatasync.
extern "C" int fdatasync(int fd)
{
    if (!passTheDisk(fd))
        return -1;
    // A raw system call, since calling fdatasync by name would enter this function again.
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd)
{
    if (!passTheDisk(fd))
        return -1;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
