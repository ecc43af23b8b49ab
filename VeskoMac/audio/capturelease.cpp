/*
 * Lets a coroutine wait until an audio capture session delivers its first usable audio, or fails.
 * A lease's result is settled once: with success when both the engine start and the first frames
 * have arrived for the current generation, otherwise with an error. Whichever call settles it
 * moves the parked waiter into a local under the lock and resumes it after unlocking. The driver
 * keeps one current lease and runs start, time-out and abandon work on its queue.
 */
#include "capturelease.h"

#include "audiocaptureerror.h"

namespace vesko {

MacCaptureLease::MacCaptureLease(QUuid id)
    : sessionID(id)
{
}

bool MacCaptureLease::ReadyAwaiter::await_ready() const
{
    std::lock_guard guard(lease.lock);
    return lease.hasResult;
}

// The result may settle between await_ready and here, so it is checked again under the same lock
// that stores the waiter. Without that check the settling call would find no waiter and the
// coroutine would sleep on. Returning false continues it at once. There is one waiter slot, so one
// coroutine can wait at a time.
bool MacCaptureLease::ReadyAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard guard(lease.lock);
    if (lease.hasResult)
        return false;
    lease.m_waiter = Waiter(handle, detail::Resumer());
    return true;
}

// A null error means success. The error is copied out so that the lock is free before the throw.
void MacCaptureLease::ReadyAwaiter::await_resume() const
{
    std::exception_ptr error;
    {
        std::lock_guard guard(lease.lock);
        error = lease.resultError;
    }
    if (error)
        std::rethrow_exception(error);
}

// Takes no lock itself, unlike resetGeneration. The result and everReady are left alone, so a
// restart after a first success does not settle the wait again.
std::optional<QUuid> MacCaptureLease::beginGeneration()
{
    if (!accepting)
        return std::nullopt;
    generation = QUuid::createUuid();
    ready = false;
    engineStarted = false;
    receivedFrames = false;
    return generation;
}

// Runs with the lock held and only hands the waiter out; the caller resumes it. For later
// generations hasResult is already set, so just the ready flags change.
bool MacCaptureLease::becomeReady(const QUuid &token, Waiter &waiter)
{
    ready = true;
    everReady = true;
    lastReadyGeneration = token;
    if (!hasResult) {
        hasResult = true;
        resultError = nullptr;
        waiter = std::exchange(m_waiter, Waiter());
    }
    return true;
}

// Ends the lease for good, since nothing here sets accepting back to true. If the wait has already
// succeeded, the error is dropped and the waiter stays empty.
void MacCaptureLease::close(std::exception_ptr error, Waiter &waiter)
{
    accepting = false;
    generation.reset();
    ready = false;
    if (!hasResult) {
        hasResult = true;
        resultError = std::move(error);
        waiter = std::exchange(m_waiter, Waiter());
    }
}

// Returns true just for the frames that make the lease ready. A stale token and an ordinary later
// frame both return false, and bodyRan tells them apart. The waiter is left for the caller to
// resume.
bool MacCaptureLease::receiveFrames(const QUuid &token, const std::function<void()> &body, Waiter &waiter,
                                    bool *bodyRan)
{
    if (bodyRan)
        *bodyRan = false;
    if (!isCurrent(token))
        return false;
    body();
    if (bodyRan)
        *bodyRan = true;
    receivedFrames = true;
    if (engineStarted && !ready)
        return becomeReady(token, waiter);
    return false;
}

void MacCaptureLease::resetGeneration()
{
    std::lock_guard guard(lock);
    generation.reset();
    ready = false;
    engineStarted = false;
    receivedFrames = false;
}

// Engine start and first frames may come in either order. If frames come first, receiveFrames
// returns false and this call returns true; otherwise the next receiveFrames does.
bool MacCaptureLease::markEngineStarted(const QUuid &token)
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
    // Resumed outside the lock because await_resume takes the same lock.
    waiter.resume();
    return became;
}

bool MacCaptureLease::makeCut(std::uint64_t hostTime)
{
    Waiter waiter;
    bool was = false;
    {
        std::lock_guard guard(lock);
        if (accepting) {
            was = true;
            // The cut must be stored before close(), which clears the generation.
            if (generation)
                cut = Cut{*generation, hostTime};
            close(std::make_exception_ptr(CancelledError()), waiter);
        }
    }
    waiter.resume();
    return was;
}

bool MacCaptureLease::fail(std::exception_ptr error)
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

// Works only before the first ready state, so a time-out that loses the race to a successful start
// changes nothing and returns false.
bool MacCaptureLease::failStartup(std::exception_ptr error)
{
    Waiter waiter;
    bool done = false;
    {
        std::lock_guard guard(lock);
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

// A repeated request for the same route is ignored while recovering; another route gets a new
// revision.
bool MacCaptureAttemptState::beginRecovery(const std::optional<QString> &uid)
{
    if (recovering && routeUID == uid)
        return false;
    recovering = true;
    routeUID = uid;
    revision = QUuid::createUuid();
    return true;
}

MacCaptureSerialDriver::MacCaptureSerialDriver(Clock &clock, bool ownThread)
    : m_queue(clock, queueLabel, ownThread)
{
}

// Does not lock; startAndWait calls it with the driver's lock held. A lease that no longer accepts
// is simply replaced.
std::shared_ptr<MacCaptureLease> MacCaptureSerialDriver::beginLease(const QUuid &sessionID)
{
    if (current && current->isAccepting())
        throw AudioNativeError::file(FileErrorCode::userCancelled);
    current = std::make_shared<MacCaptureLease>(sessionID);
    return current;
}

// Without a session ID whichever lease is current is taken. It is failed after the driver's lock
// is released, as that may resume a waiter.
std::optional<QUuid> MacCaptureSerialDriver::takeLeaseSessionID(const std::optional<QUuid> &sessionID)
{
    std::shared_ptr<MacCaptureLease> taken;
    {
        std::lock_guard guard(lock);
        if (current && (!sessionID || current->sessionID == *sessionID))
            taken = std::exchange(current, nullptr);
    }
    if (!taken)
        return std::nullopt;
    taken->fail(std::make_exception_ptr(CancelledError()));
    return taken->sessionID;
}

bool MacCaptureSerialDriver::isCurrentAccepting(const std::shared_ptr<MacCaptureLease> &lease) const
{
    if (!isCurrentLease(lease))
        return false;
    return lease->isAccepting();
}

bool MacCaptureSerialDriver::currentAccepts() const
{
    std::shared_ptr<MacCaptureLease> lease;
    {
        std::lock_guard guard(lock);
        lease = current;
    }
    return lease && lease->isAccepting();
}

QCoro::Task<> MacCaptureSerialDriver::startAndWait(QUuid sessionID, Duration timeout,
                                                   std::function<std::exception_ptr()> makeTimeoutError,
                                                   std::function<void(std::shared_ptr<MacCaptureLease>)> start,
                                                   std::function<void(QUuid)> abandon, CancellationToken cancel)
{
    std::shared_ptr<MacCaptureLease> lease;
    {
        std::lock_guard guard(lock);
        lease = beginLease(sessionID); // throws userCancelled
    }
    std::weak_ptr<MacCaptureSerialDriver> weakDriver = weak_from_this();
    std::weak_ptr<MacCaptureLease> weakLease = lease;

    // Weak pointers keep queued work from prolonging the life of the driver or the lease. A lease
    // that ended before its turn is never started.
    m_queue.post([weakDriver, weakLease, start] {
        auto driver = weakDriver.lock();
        auto lease = weakLease.lock();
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
    // Checked after registering, so a cancellation that came earlier is noticed too.
    if (cancel.isCancelled()) {
        cancel.removeCallback(registration);
        m_queue.cancel(timeoutTimer);
        throw CancelledError();
    }
    // The error is kept until the callback and the timer are removed, so success and failure share
    // one clean-up.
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
    // The lease may have ended or been replaced between becoming ready and this coroutine running
    // again.
    if (!lease->isAccepting() || !isCurrentLease(lease))
        throw CancelledError();
}

} // namespace vesko
