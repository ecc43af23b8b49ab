#pragma once
// @brief Waiting on a condition that another process or the event loop makes true: the loop
// runs, with a short rest between looks, until it holds or the time is up. Tests wait this
// way, never for a fixed time.
//
//   ASSERT_TRUE(vesko::test::waitUntil([&] { return QFile::exists(path); }, 20s));

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace vesko::test {

/// Drives the event loop until `condition` holds or `timeout` passes; the condition's last look.
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

} // namespace vesko::test
