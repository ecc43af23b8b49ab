#pragma once
// @brief Runs the saves of a group of settings one after another; only the newest counts.
//
// Each enqueue() starts a save task on the next turn of the main event loop. The task waits
// for the previous save to end, then runs its operation only while it is still the newest
// save, not cancelled and `isCurrent()` holds; the same three checks decide afterwards whether
// `apply` sees the outcome. cancelAll() drops everything pending and running; a save enqueued
// after it waits for nothing.
//
//     queue.enqueue([this, account] { return m_account == account; },
//                   [client, prefs]() -> QCoro::Task<Preferences> { co_return co_await client->save(prefs); },
//                   [this](const auto &outcome) { outcome.error ? showError() : adopt(*outcome.value); });
//
// @note Main thread only (enqueue, cancelAll and the save tasks). An operation already running
// is not interrupted; its outcome is dropped.

#include "async.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesko {

template<typename T>
class LatestSettingsSaveQueue {
public:
    /// The saved value, or the error the operation threw.
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    using IsCurrent = std::function<bool()>;
    using Operation = std::function<QCoro::Task<T>()>;
    using Apply = std::function<void(const Outcome &)>;

    LatestSettingsSaveQueue() = default;
    LatestSettingsSaveQueue(const LatestSettingsSaveQueue &) = delete;
    LatestSettingsSaveQueue &operator=(const LatestSettingsSaveQueue &) = delete;
    /// Pending saves stop at their next check; none is applied after the queue is gone.
    ~LatestSettingsSaveQueue() { cancelAll(); }

    void enqueue(IsCurrent isCurrent, Operation operation, Apply apply)
    {
        const qint64 own = ++m_state->revision;
        std::shared_ptr<Slot> previous = m_tail;
        auto slot = std::make_shared<Slot>();
        m_tail = slot;
        run(m_state, own, std::move(previous), std::move(slot), std::move(isCurrent), std::move(operation),
            std::move(apply));
    }

    void cancelAll()
    {
        ++m_state->revision;
        if (m_tail)
            m_tail->cancelled = true;
        m_tail.reset();
    }

    void cancel() { cancelAll(); }

    qint64 revision() const { return m_state->revision; }

private:
    struct State {
        qint64 revision = 0;
    };
    struct Slot {
        bool cancelled = false;
        AsyncEvent done;
    };

    // Resumes on the next turn of the main event loop, as a newly started task does.
    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> run(std::shared_ptr<State> state, qint64 own, std::shared_ptr<Slot> previous,
                             std::shared_ptr<Slot> slot, IsCurrent isCurrent, Operation operation, Apply apply)
    {
        co_await NextTurn{};
        if (previous)
            co_await previous->done.wait();
        const auto stale = [&] { return slot->cancelled || own != state->revision || !isCurrent(); };
        if (stale()) {
            slot->done.set();
            co_return;
        }
        Outcome outcome;
        try {
            outcome.value.emplace(co_await operation());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (!stale())
            apply(outcome);
        slot->done.set();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<Slot> m_tail;
};

} // namespace vesko
