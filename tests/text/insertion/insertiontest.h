#pragma once
// Drives coroutines of text insertion on a virtual clock: events are processed until the
// task waits only for timers, then the clock jumps to the next deadline.

#include "clock.h"
#include "atspiaccessibility.h"
#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vesko::test {

inline void settle(int rounds = 4)
{
    for (int i = 0; i < rounds; ++i) {
        AtspiAccessibility::queue().drain(); // accessibility answers are events too
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}

/// Runs events and timers until `done` holds; time jumps only when nothing else is left.
template<typename P>
bool driveUntil(VirtualClock &clock, P done, Duration limit = std::chrono::seconds(120))
{
    QElapsedTimer watchdog;
    watchdog.start();
    const Duration end = clock.uptimeNow() + limit;
    while (!done()) {
        if (watchdog.elapsed() > 20000)
            return false;
        settle();
        if (done())
            break;
        if (clock.pendingTimers() > 0 && clock.uptimeNow() < end) {
            const Duration next = clock.nextDeadline() - clock.uptimeNow();
            clock.advance(std::max(next, Duration::zero()));
        } else if (clock.uptimeNow() >= end) {
            return false;
        }
    }
    return true;
}

template<typename T>
T drive(VirtualClock &clock, QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::capture<T>(std::move(task), value, error, done);
    if (!driveUntil(clock, [&] { return done; }))
        throw WatchdogExpired();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

/// Lets virtual time pass, running what falls due.
inline void let(VirtualClock &clock, Duration span)
{
    const Duration end = clock.uptimeNow() + span;
    while (true) {
        settle();
        const Duration next = clock.nextDeadline();
        if (clock.pendingTimers() == 0 || next > end || next < Duration::zero()) {
            clock.advance(std::max(end - clock.uptimeNow(), Duration::zero()));
            settle();
            return;
        }
        clock.advance(std::max(next - clock.uptimeNow(), Duration::zero()));
    }
}

} // namespace vesko::test
