#pragma once
// The per-start capture lease and the serial driver that owns the capture queue.
//
// Every start makes a lease for its session; the caller waits on it until capture is proven
// to run (engine started and frames received for the same generation), until it is cut,
// cancelled or failed, or until the start time-out. Later events carry the lease and its
// generation token, so late callbacks of an abandoned start change nothing.
//
// Lock order: the driver lock before a lease lock, never the other way round. Waiters are
// resumed after the lease lock is released, on the waiting coroutine's own thread.

#include "cancellation.h"
#include "serialexecutor.h"
#include "capturequeue.h"
#include "clockfwd.h"

#include <QCoroTask>
#include <QUuid>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesko {

class CaptureLease {
public:
    struct Cut {
        QUuid generation;
        std::uint64_t hostTime = 0;
        bool operator==(const Cut &) const = default;
    };

    /// A waiter taken out of the lease; resume() it once every lock is released.
    class Waiter {
    public:
        Waiter() = default;
        Waiter(std::coroutine_handle<> handle, detail::Resumer resumer)
            : m_handle(handle)
            , m_resumer(std::move(resumer))
        {
        }
        explicit operator bool() const { return static_cast<bool>(m_handle); }
        void resume()
        {
            if (m_handle)
                m_resumer.resume(std::exchange(m_handle, nullptr));
        }

    private:
        std::coroutine_handle<> m_handle;
        detail::Resumer m_resumer;
    };

    explicit CaptureLease(QUuid sessionID, std::uint64_t startHostTime = 0);

    const QUuid sessionID;
    /// When the start was asked for (host clock): audio from before is not this capture's.
    const std::uint64_t startHostTime;
    /// Guards every field below; public so the worker can combine several reads.
    mutable std::mutex lock;

    // Fields; read and written under `lock`.
    std::optional<Cut> cut;
    bool accepting = true;
    std::optional<QUuid> generation;
    bool ready = false;
    bool engineStarted = false;
    bool receivedFrames = false;
    bool everReady = false;
    std::optional<QUuid> lastReadyGeneration;
    bool hasResult = false;
    std::exception_ptr resultError; // null with hasResult: success

    struct ReadyAwaiter {
        CaptureLease &lease;
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const;
    };
    /// Completes with the start's result; throws the stored error.
    ReadyAwaiter waitForReady() { return ReadyAwaiter{*this}; }

    // Caller holds `lock`.
    std::optional<QUuid> beginGeneration();
    bool isCurrent(const QUuid &token) const { return accepting && generation == token; }
    bool wasReady(const QUuid &token) const { return lastReadyGeneration == token; }
    /// Runs `body` when the token is current; returns whether the lease became ready now and
    /// hands back the waiter to resume after unlocking.
    bool receiveFrames(const QUuid &token, const std::function<void()> &body, Waiter &waiter, bool *bodyRan = nullptr);

    // Take `lock` themselves.
    void resetGeneration();
    bool markEngineStarted(const QUuid &token);
    bool makeCut(std::uint64_t hostTime);
    bool fail(std::exception_ptr error);
    bool failStartup(std::exception_ptr error);

    bool isAccepting() const
    {
        std::lock_guard guard(lock);
        return accepting;
    }

private:
    bool becomeReady(const QUuid &token, Waiter &waiter);
    void close(std::exception_ptr error, Waiter &waiter);
    Waiter m_waiter;
};

struct CaptureAttemptState {
    QUuid revision = QUuid::createUuid();
    std::optional<QString> routeUID;
    bool recovering = false;

    bool beginRecovery(const std::optional<QString> &uid);
    void reset() { *this = CaptureAttemptState(); }
};

class CaptureSerialDriver : public std::enable_shared_from_this<CaptureSerialDriver> {
public:
    static inline const QString queueLabel = QStringLiteral("com.orvantelisoft.vesko.mac.audio");

    /// A queue on its own thread with the system clock, or (ownThread false) on the creating
    /// thread with the given clock.
    explicit CaptureSerialDriver(Clock &clock = systemClock(), bool ownThread = true);

    CaptureQueue &queue() { return m_queue; }
    Clock &clock() { return m_queue.clock(); }
    void enqueue(std::function<void()> work) { m_queue.post(std::move(work)); }

    mutable std::mutex lock;
    std::shared_ptr<CaptureLease> current; // guarded by `lock`

    // Caller holds `lock`.
    std::shared_ptr<CaptureLease> beginLease(const QUuid &sessionID); // throws userCancelled
    bool isCurrent(const QUuid &sessionID) const { return current && current->sessionID == sessionID; }
    std::shared_ptr<CaptureLease> currentLease(const QUuid &sessionID) const
    {
        return isCurrent(sessionID) ? current : nullptr;
    }
    void clear(const QUuid &sessionID)
    {
        if (isCurrent(sessionID))
            current.reset();
    }

    // Take `lock` themselves.
    std::optional<QUuid> takeLeaseSessionID(const std::optional<QUuid> &sessionID);
    bool isCurrentLease(const std::shared_ptr<CaptureLease> &lease) const
    {
        std::lock_guard guard(lock);
        return current && current == lease;
    }
    /// The lease is the current one and accepts.
    bool isCurrentAccepting(const std::shared_ptr<CaptureLease> &lease) const;
    bool currentAccepts() const;

    /// The start handshake: makes the lease, runs `start` with it on the queue, fails the
    /// start with `makeTimeoutError()` after `timeout` without readiness (then `abandon`
    /// runs on the queue), and follows `cancel` of the caller.
    QCoro::Task<> startAndWait(QUuid sessionID, Duration timeout, std::function<std::exception_ptr()> makeTimeoutError,
                               std::function<void(std::shared_ptr<CaptureLease>)> start,
                               std::function<void(QUuid)> abandon, CancellationToken cancel = {});

private:
    CaptureQueue m_queue;
};

} // namespace vesko
