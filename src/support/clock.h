#pragma once
// Injected clocks and timers.
//
// Components never read the time or start a timer on their own: they take a Clock&. The
// system clock reads the kernel clocks; the tests' virtual clock (tests/support) moves only
// when a test calls advance(), firing every timer that falls due, in deadline order.
//
//   wallNow()        calendar time (UTC)
//   continuousNow()  CLOCK_BOOTTIME: monotonic, counts suspend
//   uptimeNow()      CLOCK_MONOTONIC: monotonic, stops while suspended
// Timer deadlines run on the uptime clock.

#include "clockfwd.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vesko {

using namespace std::chrono_literals;

inline Duration seconds(double s) { return Duration(static_cast<std::int64_t>(s * 1e9)); }
inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

class Clock {
public:
    using TimerId = ClockTimerId;

    virtual ~Clock() = default;
    virtual QDateTime wallNow() const = 0;
    virtual Duration continuousNow() const = 0;
    virtual Duration uptimeNow() const = 0;

    /// Runs `callback` once after `delay`, on the thread of `context`; dropped when `context`
    /// is destroyed first. Never calls back synchronously from schedule().
    virtual TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) = 0;
    /// Cancels a pending timer; unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    /// The process clock that reads the kernel.
    static Clock &system();
};

class SystemClock final : public Clock {
public:
    QDateTime wallNow() const override;
    Duration continuousNow() const override;
    Duration uptimeNow() const override;
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    std::mutex m_mutex;
    TimerId m_nextId = 1;
    std::map<TimerId, QPointer<QObject>> m_timers; // the QTimer objects
};

/// A QTimer-like object on an injected clock: single-shot or repeating.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(Clock &clock, QObject *parent = nullptr);
    ~ClockTimer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    void start(Duration interval);
    void stop();
    bool isActive() const { return m_id != 0; }
    Duration interval() const { return m_interval; }

Q_SIGNALS:
    void timeout();

private:
    void arm();
    Clock &m_clock;
    Duration m_interval{0};
    bool m_singleShot = false;
    Clock::TimerId m_id = 0;
};

} // namespace vesko
