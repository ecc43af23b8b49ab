#pragma once
// The disk under a test program's fsync and fdatasync: they pass through, or a test holds
// every one back (a busy disk that takes seconds over one) or makes them fail. Linking this
// library puts the two calls of the whole program, Qt's included, through it.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vesko::test {

struct HeldDisk {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0; // syncs being held back
    bool failing = false;
    std::vector<std::string> synced; // what each sync that went through named

    static HeldDisk &shared();

    void hold(bool on);
    bool isHeld();
    void fail(bool on);
    /// Whether a sync that went through named `path`.
    bool wasSynced(const QString &path);
    void forgetSynced();
    bool waitUntilASyncIsHeld(std::chrono::milliseconds timeout = std::chrono::seconds(20));
};

} // namespace vesko::test
