/*
 * Carries a capture start from request to readiness, cut or failure. The driver holds one current
 * lease; startAndWait posts the start to the queue, arms a time-out and suspends the caller on
 * that lease. Readiness needs two reports for the same generation token, engine started and frames
 * received, in either order. The first outcome is stored in the lease and its waiter is taken out
 * with it, to be resumed after the lease lock is released. Closing a lease drops its generation,
 * so callbacks that still carry the old token change nothing.
 */
#include "capturelease.h"

#include "audiocaptureerror.h"
#include "clock.h"
#include "serialexecutor.h"

namespace vesko {

CaptureLease::CaptureLease(QUuid id, std::uint64_t startHostTime)
    : sessionID(id)
    , startHostTime(startHostTime)
{
}

bool CaptureLease::ReadyAwaiter::await_ready() const
{
    std::lock_guard guard(lease.lock);
    return lease.hasResult;
}

bool CaptureLease::ReadyAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // The result may have arrived between await_ready and this call, so it is looked at again
    // under the lock that also guards storing the waiter; false lets the coroutine go on at once.
    std::lock_guard guard(lease.lock);
    if (lease.hasResult)
        return false;
    lease.m_waiter = Waiter(handle, detail::Resumer());
    return true;
}

void CaptureLease::ReadyAwaiter::await_resume() const
{
    std::exception_ptr error;
    {
        std::lock_guard guard(lease.lock);
        error = lease.resultError;
    }
    if (error)
        std::rethrow_exception(error);
}

// A closed lease gives no token. The fresh UUID makes events of the previous generation stale,
// while hasResult and everReady stay, so a restart does not reopen the start's outcome.
std::optional<QUuid> CaptureLease::beginGeneration()
{
    if (!accepting)
        return std::nullopt;
    generation = QUuid::createUuid();
    ready = false;
    engineStarted = false;
    receivedFrames = false;
    return generation;
}

bool CaptureLease::becomeReady(const QUuid &token, Waiter &waiter)
{
    ready = true;
    everReady = true;
    lastReadyGeneration = token;
    // A generation that becomes ready after a recovery comes here too, but the first one already
    // answered the start and took its waiter.
    if (!hasResult) {
        hasResult = true;
        resultError = nullptr;
        waiter = std::exchange(m_waiter, Waiter());
    }
    return true;
}

void CaptureLease::close(std::exception_ptr error, Waiter &waiter)
{
    accepting = false;
    generation.reset();
    ready = false;
    // A start that succeeded keeps its success here; that the capture has ended since then shows
    // in accepting.
    if (!hasResult) {
        hasResult = true;
        resultError = std::move(error);
        waiter = std::exchange(m_waiter, Waiter());
    }
}

bool CaptureLease::receiveFrames(const QUuid &token, const std::function<void()> &body, Waiter &waiter,
                                    bool *bodyRan)
{
    if (bodyRan)
        *bodyRan = false;
    if (!isCurrent(token))
        return false;
    // The body runs under the lease lock, so a cut from another thread falls either before or
    // after it. For the same reason the body must not take this lock again.
    body();
    if (bodyRan)
        *bodyRan = true;
    receivedFrames = true;
    if (engineStarted && !ready)
        return becomeReady(token, waiter);
    return false;
}

void CaptureLease::resetGeneration()
{
    std::lock_guard guard(lock);
    generation.reset();
    ready = false;
    engineStarted = false;
    receivedFrames = false;
}

bool CaptureLease::markEngineStarted(const QUuid &token)
{
    Waiter waiter;
    bool became = false;
    {
        std::lock_guard guard(lock);
        if (isCurrent(token)) {
            engineStarted = true;
            if (receivedFrames && !ready)
                became = becomeReady(token, waiter);
        }
    }
    waiter.resume();
    return became;
}

bool CaptureLease::makeCut(std::uint64_t hostTime)
{
    Waiter waiter;
    bool was = false;
    {
        std::lock_guard guard(lock);
        if (accepting) {
            was = true;
            // The cut has to be recorded before close, which clears the generation. Between two
            // generations there is nothing to tie a cut to, and none is stored.
            if (generation)
                cut = Cut{*generation, hostTime};
            close(std::make_exception_ptr(CancelledError()), waiter);
        }
    }
    waiter.resume();
    return was;
}

bool CaptureLease::fail(std::exception_ptr error)
{
    Waiter waiter;
    bool was = false;
    {
        std::lock_guard guard(lock);
        if (accepting) {
            was = true;
            close(std::move(error), waiter);
        }
    }
    waiter.resume();
    return was;
}

bool CaptureLease::failStartup(std::exception_ptr error)
{
    Waiter waiter;
    bool done = false;
    {
        std::lock_guard guard(lock);
        // everReady keeps a late time-out away from a capture that has already run. An accepting
        // lease that was not ready yet has no result either, so the error can be stored without a
        // check.
        if (accepting && !everReady) {
            accepting = false;
            generation.reset();
            ready = false;
            hasResult = true;
            resultError = std::move(error);
            waiter = std::exchange(m_waiter, Waiter());
            done = true;
        }
    }
    waiter.resume();
    return done;
}

bool CaptureAttemptState::beginRecovery(const std::optional<QString> &uid)
{
    // A second trigger for the same route during a recovery changes nothing. A different route, or
    // none after one, counts as a new recovery, and its new revision makes retries planned earlier
    // stale.
    if (recovering && routeUID == uid)
        return false;
    recovering = true;
    routeUID = uid;
    revision = QUuid::createUuid();
    return true;
}

CaptureSerialDriver::CaptureSerialDriver(Clock &clock, bool ownThread)
    : m_queue(clock, queueLabel, ownThread)
{
}

std::shared_ptr<CaptureLease> CaptureSerialDriver::beginLease(const QUuid &sessionID)
{
    // The lease lock is taken here under the driver lock, which is the permitted order. A closed
    // lease may still be current; it is simply replaced.
    if (current && current->isAccepting())
        throw AudioNativeError::file(FileErrorCode::userCancelled);
    current = std::make_shared<CaptureLease>(sessionID, static_cast<std::uint64_t>(clock().uptimeNow().count()));
    return current;
}

std::optional<QUuid> CaptureSerialDriver::takeLeaseSessionID(const std::optional<QUuid> &sessionID)
{
    std::shared_ptr<CaptureLease> taken;
    {
        std::lock_guard guard(lock);
        if (current && (!sessionID || current->sessionID == *sessionID))
            taken = std::exchange(current, nullptr);
    }
    if (!taken)
        return std::nullopt;
    // The lease left the driver under the lock, but it is failed after the unlock because fail
    // resumes the waiting coroutine.
    taken->fail(std::make_exception_ptr(CancelledError()));
    return taken->sessionID;
}

bool CaptureSerialDriver::isCurrentAccepting(const std::shared_ptr<CaptureLease> &lease) const
{
    // This also answers false for a null lease, which makes the dereference below valid.
    if (!isCurrentLease(lease))
        return false;
    return lease->isAccepting();
}

bool CaptureSerialDriver::currentAccepts() const
{
    std::shared_ptr<CaptureLease> lease;
    {
        std::lock_guard guard(lock);
        lease = current;
    }
    return lease && lease->isAccepting();
}

QCoro::Task<> CaptureSerialDriver::startAndWait(QUuid sessionID, Duration timeout,
                                                   std::function<std::exception_ptr()> makeTimeoutError,
                                                   std::function<void(std::shared_ptr<CaptureLease>)> start,
                                                   std::function<void(QUuid)> abandon, CancellationToken cancel)
{
    std::shared_ptr<CaptureLease> lease;
    {
        std::lock_guard guard(lock);
        lease = beginLease(sessionID); // throws userCancelled
    }
    std::weak_ptr<CaptureSerialDriver> weakDriver = weak_from_this();
    std::weak_ptr<CaptureLease> weakLease = lease;

    m_queue.post([weakDriver, weakLease, start] {
        auto driver = weakDriver.lock();
        auto lease = weakLease.lock();
        // The lease may have been cancelled or replaced while this item waited in the queue; the
        // start is then skipped.
        if (driver && lease && driver->isCurrentAccepting(lease))
            start(lease);
    });

    // The start time-out runs on the queue and goes with it: harmless once the lease has moved
    // on, cancelled when the wait ends, and never outliving the driver that owns the queue.
    const auto timeoutTimer = m_queue.schedule(timeout, [weakDriver, weakLease, sessionID, makeTimeoutError, abandon] {
        auto driver = weakDriver.lock();
        auto lease = weakLease.lock();
        if (!driver || !lease || !driver->isCurrentLease(lease))
            return;
        // False means that the lease became ready or was closed first, and then there is nothing
        // to abandon.
        if (lease->failStartup(makeTimeoutError()))
            driver->enqueue([abandon, sessionID] { abandon(sessionID); });
    });

    auto onCancel = [weakDriver, sessionID, abandon] {
        if (auto driver = weakDriver.lock()) {
            driver->takeLeaseSessionID(sessionID);
            driver->enqueue([abandon, sessionID] { abandon(sessionID); });
        }
    };
    const auto registration = cancel.onCancel(onCancel);
    if (cancel.isCancelled()) {
        cancel.removeCallback(registration);
        m_queue.cancel(timeoutTimer);
        throw CancelledError();
    }
    // The failure is held back so that the callback and the timer are removed on success and on
    // error alike.
    std::exception_ptr failure;
    try {
        co_await lease->waitForReady();
    } catch (...) {
        failure = std::current_exception();
    }
    cancel.removeCallback(registration);
    m_queue.cancel(timeoutTimer);
    if (failure)
        std::rethrow_exception(failure);
    if (cancel.isCancelled())
        throw CancelledError();
    // A stored success is not enough: the lease can be cut or replaced after it became ready but
    // before this coroutine was resumed.
    if (!lease->isAccepting() || !isCurrentLease(lease))
        throw CancelledError();
}

} // namespace vesko
