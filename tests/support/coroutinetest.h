#pragma once
// Running coroutines from tests: runTask() drives the event loop until the task ends, under
// a watchdog, and rethrows what the task threw.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vesko::test {

class WatchdogExpired : public std::runtime_error {
public:
    WatchdogExpired()
        : std::runtime_error("the task did not finish before the watchdog")
    {
    }
};

namespace detail {
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &error, bool &done)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline void spin(const bool &done, std::chrono::milliseconds watchdog)
{
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (timer.elapsed() > watchdog.count())
            throw WatchdogExpired();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
} // namespace detail

template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(20))
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::capture<T>(std::move(task), value, error, done);
    detail::spin(done, watchdog);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, std::chrono::milliseconds watchdog = std::chrono::seconds(20))
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::captureVoid(std::move(task), error, done);
    detail::spin(done, watchdog);
    if (error)
        std::rethrow_exception(error);
}

/// Processes events until `predicate` holds or the watchdog expires; returns the predicate.
template<typename P>
bool spinUntil(P predicate, std::chrono::milliseconds watchdog = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > watchdog.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Processes events for `ms` milliseconds: a window's frames and animations settle meanwhile.
inline void spinFor(int ms)
{
    spinUntil([] { return false; }, std::chrono::milliseconds(ms));
}

} // namespace vesko::test
