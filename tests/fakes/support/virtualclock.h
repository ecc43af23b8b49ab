#pragma once
// The tests' clock: all three readings start at fixed values and move only when the test moves
// them, firing every timer that falls due, in deadline order.

#include "clock.h"

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <map>
#include <mutex>

namespace vesko {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));

    QDateTime wallNow() const override;
    Duration continuousNow() const override;
    Duration uptimeNow() const override;
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    /// Moves time forward, firing due timers in deadline order (ties in scheduling order).
    /// Posted events are processed after each timer, so coroutines resumed by it run on.
    void advance(Duration by);
    /// Fires timers until none is pending or `limit` of virtual time has passed.
    void runUntilIdle(Duration limit = std::chrono::hours(24));
    /// Moves only the wall clock (a user changing the system time).
    void shiftWall(Duration by);
    /// Moves time forward without firing the timers that fall due meanwhile (a busy event
    /// loop): they fire, late, at the next advance().
    void stall(Duration by);
    /// Moves wall and continuous clocks but not uptime (the machine slept).
    void sleepMachine(Duration by);
    std::size_t pendingTimers() const;
    /// The deadline of the next timer on the uptime axis, or a negative duration.
    Duration nextDeadline() const;

private:
    struct Entry {
        Duration deadline;
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
    };
    mutable std::recursive_mutex m_mutex;
    QDateTime m_wallStart;
    Duration m_wallOffset{0};
    Duration m_continuous{std::chrono::hours(1)};
    Duration m_uptime{std::chrono::hours(1)};
    TimerId m_nextId = 1;
    std::map<std::pair<Duration, TimerId>, Entry> m_queue;
};

} // namespace vesko
