#include "async.h"

#include "clock.h"
#include "serialexecutor.h"

#include <QObject>

#include <atomic>

namespace vesko {

void AsyncEvent::set()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(m_mutex);
        if (m_set)
            return;
        m_set = true;
        waiters.swap(m_waiters);
    }
    for (auto &resume : waiters)
        resume();
}

bool AsyncEvent::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool AsyncEvent::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard lock(event.m_mutex);
    if (event.m_set)
        return false;
    event.m_waiters.emplace_back([handle, resumer = detail::Resumer()] { resumer.resume(handle); });
    return true;
}

QCoro::Task<bool> sleepFor(Clock &clock, Duration delay, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto event = std::make_shared<AsyncEvent>();
    auto elapsed = std::make_shared<std::atomic<bool>>(false);
    // Wakes the sleeper when the clock lets go of the callback unrun (a clock destroyed with
    // its timers): the sleep ends as not elapsed instead of never.
    struct Wake {
        std::shared_ptr<AsyncEvent> event;
        ~Wake() { event->set(); }
    };
    QObject context;
    // Only the callback holds the waker, so that letting go of the callback wakes.
    const auto timer = clock.schedule(delay, &context, [wake = std::shared_ptr<Wake>(new Wake{event}), elapsed] {
        elapsed->store(true);
        wake->event->set();
    });
    {
        // The timer is cancelled when the cancellation happens, not after this coroutine
        // resumes: by then the clock's owner may be gone.
        Clock *owner = &clock;
        CancellationRegistration registration(token, [event, owner, timer] {
            owner->cancel(timer);
            event->set();
        });
        co_await event->wait();
    }
    co_return elapsed->load();
}

QCoro::Task<> sleepOrThrow(Clock &clock, Duration delay, CancellationToken token)
{
    const bool elapsed = co_await sleepFor(clock, delay, token);
    if (!elapsed)
        throw CancelledError();
}

} // namespace vesko
