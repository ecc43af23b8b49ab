#pragma once
// Coroutine building blocks on the Qt event loop (QCoro tasks).
//
// - AsyncEvent: a one-shot flag a coroutine can await.
// - sleepFor(): a cancellable sleep on an injected clock.
// - race(): first to finish decides; the loser is cancelled and awaited before race() returns.
// - The serial executor of an actor-like object is in serialexecutor.h.
//
// Awaiters resume through the caller's event loop (queued), never re-entrantly from the code
// that completed them.
//
// GCC 12 miscompiles two constructs in coroutines (scripts/check-coroutine-lambdas fails
// the tests on both):
// - a lambda expression inside a co_await expression: its closure is destroyed twice. Name
//   the lambda first: `auto work = [path] { return load(path); };
//   auto model = co_await executor.run(std::move(work));`
// - a co_await inside an if condition: the coroutine crashes on resumption. Await into a
//   variable first: `const bool elapsed = co_await sleepFor(...); if (!elapsed) ...`
// - a class temporary built in the argument list of a coroutine inside co_await (an
//   aggregate `Plan{...}`, a `QString` built with `+`) can also be destroyed twice: name
//   such arguments before the co_await.

#include "cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesko {

// clock.h's own names, declared here so that the many readers of this header do not all
// compile again when the clock changes.
class Clock;
using Duration = std::chrono::nanoseconds;

/// A one-shot event. set() wakes every waiter; waiting after set() returns at once.
class AsyncEvent {
public:
    void set();
    bool isSet() const;

    struct Awaiter {
        AsyncEvent &event;
        bool await_ready() const { return event.isSet(); }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const {}
    };
    Awaiter wait() { return Awaiter{*this}; }

private:
    mutable std::mutex m_mutex;
    bool m_set = false;
    // Each resumes its waiter on the thread it waited on.
    std::vector<std::function<void()>> m_waiters;
};

/// Sleeps for `delay` on `clock`. Returns true when the time passed, false when `token` was
/// cancelled first (the sleep ends at once).
QCoro::Task<bool> sleepFor(Clock &clock, Duration delay, CancellationToken token = {});

/// Like sleepFor but throws CancelledError on cancellation.
QCoro::Task<> sleepOrThrow(Clock &clock, Duration delay, CancellationToken token = {});

/// Starts a coroutine nobody awaits; the frame keeps the callable (and its captures) alive.
template<typename F>
void spawnDetached(F work)
{
    [](F work) -> QCoro::Task<> { co_await work(); }(std::move(work));
}

/// Starts a coroutine nobody awaits; the frame keeps the callable (and its captures) alive.
/// `running` counts such coroutines until they end.
template<typename F>
void spawnTask(std::shared_ptr<int> running, F work)
{
    ++*running;
    [](std::shared_ptr<int> running, F work) -> QCoro::Task<> {
        try {
            co_await work();
        } catch (...) {
        }
        --*running;
    }(std::move(running), std::move(work));
}

namespace detail {
template<typename T>
struct RaceState {
    bool decided = false;
    int finished = 0;
    int winner = -1;
    std::optional<T> value;
    std::exception_ptr error;
    AsyncEvent done;
};

template<typename T>
QCoro::Task<> raceRunner(std::shared_ptr<RaceState<T>> state, std::function<QCoro::Task<T>(CancellationToken)> work,
                         CancellationSource own, CancellationSource other, int index)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await work(own.token()));
    } catch (...) {
        error = std::current_exception();
    }
    if (!state->decided) {
        state->decided = true;
        state->winner = index;
        state->value = std::move(value);
        state->error = error;
        other.cancel();
    }
    if (++state->finished == 2)
        state->done.set();
}
} // namespace detail

/// The result of race(): the winner's value and which side (0 or 1) it came from.
template<typename T>
struct RaceResult {
    T value;
    int winner;
};

/// Runs both branches at once. The first to finish, by value or by exception, decides: the
/// other branch's token is cancelled and it is awaited to its end before race() returns. The
/// winner's exception is rethrown; the loser's outcome is discarded. Cancelling `outer`
/// cancels both.
template<typename T>
QCoro::Task<RaceResult<T>> race(std::function<QCoro::Task<T>(CancellationToken)> first,
                                std::function<QCoro::Task<T>(CancellationToken)> second,
                                CancellationToken outer = {})
{
    auto state = std::make_shared<detail::RaceState<T>>();
    CancellationSource a(outer);
    CancellationSource b(outer);
    auto ta = detail::raceRunner<T>(state, std::move(first), a, b, 0);
    auto tb = detail::raceRunner<T>(state, std::move(second), b, a, 1);
    co_await state->done.wait();
    co_await std::move(ta);
    co_await std::move(tb);
    if (state->error)
        std::rethrow_exception(state->error);
    co_return RaceResult<T>{std::move(*state->value), state->winner};
}

} // namespace vesko
