#include "async.h"

#include "clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>

#include <atomic>

namespace vesko {

namespace detail {

namespace {
// One context object per thread that awaits; it lives as long as the thread.
QObject *threadContext()
{
    static thread_local QObject *context = nullptr;
    if (!context) {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            context = QCoreApplication::instance();
        } else {
            context = new QObject();
            QObject::connect(QThread::currentThread(), &QThread::finished, context, &QObject::deleteLater);
        }
    }
    return context;
}
} // namespace

Resumer::Resumer()
    : m_context(threadContext())
{
}

void Resumer::resume(std::coroutine_handle<> handle) const
{
    if (!m_context)
        return; // the awaiting thread is gone; nothing can run the coroutine
    QMetaObject::invokeMethod(m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

void AsyncEvent::set()
{
    std::vector<std::pair<std::coroutine_handle<>, detail::Resumer>> waiters;
    {
        std::lock_guard lock(m_mutex);
        if (m_set)
            return;
        m_set = true;
        waiters.swap(m_waiters);
    }
    for (auto &[handle, resumer] : waiters)
        resumer.resume(handle);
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
    event.m_waiters.emplace_back(handle, detail::Resumer());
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

SerialExecutor::SerialExecutor(const QString &name)
{
    m_thread = new QThread();
    m_thread->setObjectName(name);
    m_context = new QObject();
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    if (isCurrent()) {
        // Released by the last item that held it: the thread cannot wait for itself. It ends
        // after this item, and its object goes where it belongs once finished.
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->quit();
        return;
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void SerialExecutor::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void SerialExecutor::drain()
{
    if (isCurrent())
        return;
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

} // namespace vesko
