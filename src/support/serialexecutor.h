#pragma once
// The serial executor of an actor-like object: work items run one at a time on its own thread,
// in submission order; run() hops onto that thread and the caller resumes on its own thread
// afterwards (through its event loop, queued, never re-entrantly).

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesko {

namespace detail {
/// Resumes `handle` on the thread that was current when this was created.
class Resumer {
public:
    Resumer();
    void resume(std::coroutine_handle<> handle) const;

private:
    QPointer<QObject> m_context;
};
} // namespace detail

/// A serial executor on its own thread. Work items run one at a time, in submission order.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString &name);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    /// Queues `work` on the executor's thread; fire and forget.
    void post(std::function<void()> work);
    /// Runs `work` on the executor and resumes the caller on its own thread with the result
    /// (or the exception `work` threw).
    template<typename F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F>>;
    /// Blocks until every item queued so far has run. For shutdown and tests.
    void drain();
    QThread *thread() const { return m_thread; }
    bool isCurrent() const { return QThread::currentThread() == m_thread; }

private:
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

namespace detail {
template<typename R>
struct ExecutorAwaiter {
    SerialExecutor &executor;
    std::function<R()> work;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr error;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        Resumer resumer;
        executor.post([this, handle, resumer] {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    result.emplace(true);
                } else {
                    result.emplace(work());
                }
            } catch (...) {
                error = std::current_exception();
            }
            resumer.resume(handle);
        });
    }
    R await_resume()
    {
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*result);
    }
};
} // namespace detail

namespace detail {
// Takes a raw pointer so that no closure object is ever a coroutine parameter.
template<typename R>
QCoro::Task<R> runOwned(SerialExecutor *executor, std::function<R()> *raw)
{
    std::unique_ptr<std::function<R()>> work(raw);
    ExecutorAwaiter<R> awaiter{*executor, std::move(*work), {}, {}};
    if constexpr (std::is_void_v<R>)
        co_await awaiter;
    else
        co_return co_await awaiter;
}
} // namespace detail

template<typename F>
auto SerialExecutor::run(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    return detail::runOwned<R>(this, new std::function<R()>(std::move(work)));
}

} // namespace vesko
