/*
 * Reads the kernel clocks and runs delayed callbacks on Qt timers. schedule() files each QTimer
 * under an id, which leaves the map when the timer fires or is cancelled; the mutex guards the map
 * and the id counter, as calls can come from several threads. ClockTimer builds single-shot and
 * repeating timers from these one-time callbacks, so its clock must outlive it.
 */
#include "clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <ctime>

namespace vesko {

namespace {
Duration readClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &systemClock()
{
    return Clock::system();
}

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }
Duration SystemClock::continuousNow() const { return readClock(CLOCK_BOOTTIME); }
Duration SystemClock::uptimeNow() const { return readClock(CLOCK_MONOTONIC); }

Clock::TimerId SystemClock::schedule(Duration delay, QObject *context, std::function<void()> callback)
{
    auto *timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer goes with its context: left alone it would wait out its delay to do nothing,
    // and one still waiting when the application ends would never be freed.
    if (context && context->thread() == QThread::currentThread()) {
        timer->setParent(context);
    } else if (context) {
        // Qt allows a parent only within one thread, so here the context's destroyed signal does
        // the parent's job.
        timer->moveToThread(context->thread());
        QObject::connect(context, &QObject::destroyed, timer, &QObject::deleteLater);
    }
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        // Entries of timers that went with their contexts.
        std::erase_if(m_timers, [](const auto &entry) { return entry.second.isNull(); });
        id = m_nextId++;
        m_timers.emplace(id, timer);
    }
    QPointer<QObject> guard(context);
    // A null guard alone could mean "no context given" or "context destroyed"; only the second
    // must drop the callback.
    const bool hasContext = context != nullptr;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, guard, hasContext, callback] {
        {
            std::lock_guard lock(m_mutex);
            m_timers.erase(id);
        }
        timer->deleteLater();
        if (!hasContext || guard)
            callback();
    });
    // Rounds up so that the wait is not cut short: 1.2 ms becomes 2 ms, and a negative delay
    // becomes 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration(0)));
    // A QTimer must be started on its own thread, so the start is queued there.
    QMetaObject::invokeMethod(timer, [timer, ms] { timer->start(ms); }, Qt::QueuedConnection);
    return id;
}

void SystemClock::cancel(TimerId id)
{
    QPointer<QObject> timer;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        timer = it->second;
        m_timers.erase(it);
    }
    if (timer)
        QMetaObject::invokeMethod(timer, [t = timer.data()] {
            // Disconnecting first keeps a timeout that arrives before the deferred deletion from
            // running the callback.
            t->disconnect();
            t->deleteLater();
        }, Qt::QueuedConnection);
}

ClockTimer::ClockTimer(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

ClockTimer::~ClockTimer() { stop(); }

void ClockTimer::start(Duration interval)
{
    // Without this, a second start() would overwrite the id of a pending timer and leave it
    // running.
    stop();
    m_interval = interval;
    arm();
}

void ClockTimer::stop()
{
    if (m_id) {
        m_clock.cancel(m_id);
        m_id = 0;
    }
}

void ClockTimer::arm()
{
    m_id = m_clock.schedule(m_interval, this, [this] {
        m_id = 0;
        // Arms the next round before the signal, so a slot that calls stop() cancels that round
        // too.
        if (!m_singleShot)
            arm();
        Q_EMIT timeout();
    });
}

} // namespace vesko

#include "moc_clock.cpp"
