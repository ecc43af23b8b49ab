/*
 * Keeps three readings and a queue of timers ordered by deadline on the uptime axis, then by id.
 * advance() steps the readings from one deadline to the next and runs callbacks on the calling
 * thread, with Qt events processed in between. One mutex guards readings and queue, and is
 * released while a callback runs.
 */
#include "virtualclock.h"

#include <QCoreApplication>
#include <QThread>

namespace vesko {

VirtualClock::VirtualClock(QDateTime wallStart)
    : m_wallStart(std::move(wallStart))
{
}

QDateTime VirtualClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wallStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_wallOffset).count());
}

Duration VirtualClock::continuousNow() const
{
    std::lock_guard lock(m_mutex);
    return m_continuous;
}

Duration VirtualClock::uptimeNow() const
{
    std::lock_guard lock(m_mutex);
    return m_uptime;
}

Clock::TimerId VirtualClock::schedule(Duration delay, QObject *context, std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    // A negative delay counts as zero, so such a timer is due at the next advance().
    const Duration deadline = m_uptime + std::max(delay, Duration(0));
    m_queue.emplace(std::make_pair(deadline, id),
                    Entry{deadline, id, QPointer<QObject>(context), context != nullptr, std::move(callback)});
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    // The key starts with the deadline, so an id has to be searched for. An id that has already
    // fired is simply not found.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->first.second == id) {
            m_queue.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(Duration by)
{
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        target = m_uptime + by;
    }
    // Work already posted runs before time moves, so timers it schedules can still fall due in
    // this call.
    QCoreApplication::processEvents();
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || m_queue.begin()->first.first > target)
                break;
            entry = std::move(m_queue.begin()->second);
            // The entry leaves the queue before its callback runs, so the callback can schedule or
            // cancel timers freely.
            m_queue.erase(m_queue.begin());
            const Duration step = entry.deadline - m_uptime;
            // After a stall the deadline may lie in the past. With a timer due in 5 s, stall(10 s)
            // and then advance(1 s) fires it at 10 s without turning the readings back.
            if (step > Duration(0)) {
                m_uptime += step;
                m_continuous += step;
                m_wallOffset += step;
            }
        }
        // A timer scheduled without a context always fires; one whose context has been destroyed
        // is dropped.
        if (!entry.hasContext || entry.context)
            entry.callback();
        QCoreApplication::processEvents();
    }
    {
        std::lock_guard lock(m_mutex);
        const Duration step = target - m_uptime;
        m_uptime += step;
        m_continuous += step;
        m_wallOffset += step;
    }
    QCoreApplication::processEvents();
}

void VirtualClock::runUntilIdle(Duration limit)
{
    const Duration end = uptimeNow() + limit;
    for (;;) {
        const Duration next = nextDeadline();
        if (next < Duration(0) || next > end)
            break;
        advance(next - uptimeNow());
    }
}

void VirtualClock::shiftWall(Duration by)
{
    std::lock_guard lock(m_mutex);
    m_wallOffset += by;
}

void VirtualClock::stall(Duration by)
{
    std::lock_guard lock(m_mutex);
    m_uptime += by;
    m_continuous += by;
    m_wallOffset += by;
}

void VirtualClock::sleepMachine(Duration by)
{
    std::lock_guard lock(m_mutex);
    // Deadlines are on the uptime axis, so sleep brings no timer closer.
    m_wallOffset += by;
    m_continuous += by;
}

std::size_t VirtualClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

Duration VirtualClock::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        return Duration(-1);
    return m_queue.begin()->first.first;
}

} // namespace vesko
