/*
 * Controls microphone capture from the main thread by queueing the work for a worker on the
 * capture queue. A start waits in the serial driver for its session; stop takes the lease away and
 * then cancels the worker's side, while stopAndDetach marks a cut on the lease and waits for the
 * worker's finish. Worker callbacks return as queued events on the application's thread, where
 * they are dropped if their lease is no longer current. Apart from that, a polling loop reads the
 * device inventory on a pool thread and reports differences.
 */
#include "audiocapture.h"

#include "async.h"
#include "captureworker.h"
#include "capturejournal.h"
#include "clock.h"
#include "serialexecutor.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vesko {

namespace {
/// Runs the worker's finish on the capture queue and resumes the caller on its own thread
/// once the finish has answered (it may wait for late audio first).
struct FinishCall {
    // Held by reference, so the driver that owns the queue has to outlive the suspended call.
    CaptureQueue &queue;
    std::shared_ptr<AudioCaptureWorker> worker;
    QUuid sessionID;
    std::optional<CaptureSignal> result;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Created while still on the calling thread, since the finish callback may run on another
        // one.
        detail::Resumer resumer;
        // Capturing this is valid because the awaiter lives in the caller's coroutine frame, which
        // stays in place while suspended.
        queue.post([this, handle, resumer] {
            worker->finish(sessionID, [this, handle, resumer](std::optional<CaptureSignal> signal) {
                // Stored before the resume: once the caller runs again, it reads the result and
                // the awaiter may be gone.
                result = std::move(signal);
                resumer.resume(handle);
            });
        });
    }
    std::optional<CaptureSignal> await_resume() { return std::move(result); }
};
} // namespace

AudioCapture::AudioCapture(QObject *parent)
    : QObject(parent)
{
    m_driver = std::make_shared<CaptureSerialDriver>(Clock::system(), true);
    init(AudioInputEnvironment::live());
}

AudioCapture::AudioCapture(AudioInputEnvironment environment, Clock &clock, bool ownThread, QObject *parent)
    : QObject(parent)
{
    m_driver = std::make_shared<CaptureSerialDriver>(clock, ownThread);
    init(std::move(environment));
}

void AudioCapture::init(AudioInputEnvironment environment)
{
    m_worker = std::make_shared<AudioCaptureWorker>(m_driver, std::move(environment));
    // The callbacks below can reach the main thread after this object is destroyed, so each one
    // tests this pointer before using it.
    QPointer<AudioCapture> self(this);
    std::shared_ptr<CaptureSerialDriver> driver = m_driver;
    using LeasePtr = std::shared_ptr<CaptureLease>;
    m_worker->onReadiness = [self, driver](LeasePtr lease, bool ready) {
        // The application object is the event's context, so the capture thread never has to touch
        // self, which could be dying on the main thread at that moment.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, driver, lease, ready] {
                if (!self || !driver->isCurrentLease(lease))
                    return;
                if (ready) {
                    {
                        std::lock_guard guard(lease->lock);
                        // The event was queued, so the lease may have stopped accepting or lost
                        // its readiness since. Without this second look, a late event could show a
                        // capture as running after it was cut.
                        if (!lease->accepting || !lease->ready)
                            return;
                    }
                    self->setCapturing(true);
                } else {
                    self->setCapturing(false);
                    self->setLevel(0);
                }
                if (self->onReadinessChanged)
                    self->onReadinessChanged(lease->sessionID, ready);
            },
            Qt::QueuedConnection);
    };
    m_worker->onFailure = [self, driver](LeasePtr lease) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, driver, lease] {
                if (!self || !driver->isCurrentLease(lease))
                    return;
                self->setCapturing(false);
                self->setLevel(0);
                if (self->onDeviceChanged)
                    self->onDeviceChanged(lease->sessionID);
            },
            Qt::QueuedConnection);
    };
    m_worker->onLevel = [self, driver](LeasePtr lease, QUuid token, float level) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, driver, lease, token, level] {
                if (!self || !driver->isCurrentLease(lease))
                    return;
                {
                    std::lock_guard guard(lease->lock);
                    // The lease can be current while the token is not; a level measured under an
                    // earlier token is dropped here.
                    if (!lease->isCurrent(token))
                        return;
                }
                self->setLevel(level);
            },
            Qt::QueuedConnection);
    };
    m_worker->onInputFallback = [self, driver](LeasePtr lease) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, driver, lease] {
                if (!self || !driver->isCurrentLease(lease) || !lease->isAccepting())
                    return;
                if (self->onInputFallback)
                    self->onInputFallback(lease->sessionID);
            },
            Qt::QueuedConnection);
    };
    auto worker = m_worker;
    // The task holds the worker strongly, so it exists when the queue gets to it.
    m_driver->enqueue([worker] { worker->installSystemObservers(); });
    // Screen changes may change the clamshell test: read it here on the GUI thread, then let
    // the worker re-resolve its route.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        onlyExternalDisplaysActive();
        std::weak_ptr<AudioCaptureWorker> weakWorker = m_worker;
        auto screensChanged = [driver, weakWorker] {
            onlyExternalDisplaysActive();
            driver->enqueue([weakWorker] {
                if (auto w = weakWorker.lock())
                    w->systemInputChanged();
            });
        };
        connect(gui, &QGuiApplication::screenAdded, this, screensChanged);
        connect(gui, &QGuiApplication::screenRemoved, this, screensChanged);
    }
}

AudioCapture::~AudioCapture()
{
    // Taking the lease first makes callbacks that are still queued fail their lease test. Only
    // then is the shutdown queued, and the drain below lets it run before the members go.
    m_driver->takeLeaseSessionID(std::nullopt);
    auto worker = m_worker;
    m_driver->enqueue([worker] { worker->shutdown(); });
    // The worker must not outlive its queue's thread with work still pending on it.
    m_driver->queue().drain();
}

void AudioCapture::setCapturing(bool value)
{
    if (m_isCapturing == value)
        return;
    m_isCapturing = value;
    Q_EMIT isCapturingChanged();
}

void AudioCapture::setLevel(float value)
{
    if (m_currentLevel == value)
        return;
    m_currentLevel = value;
    Q_EMIT currentLevelChanged();
}

// The driver is copied into the coroutine because this object may be destroyed while the start is
// waiting; self tells afterwards whether it was. A timeout surfaces as startupTimedOut, and a
// session that was stopped or replaced in the meantime ends in CancelledError.
QCoro::Task<> AudioCapture::start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID,
                                     CancellationToken cancel)
{
    QPointer<AudioCapture> self(this);
    auto driver = m_driver;
    std::weak_ptr<AudioCaptureWorker> weakWorker = m_worker;
    auto startFn = [weakWorker, journal](std::shared_ptr<CaptureLease> lease) {
        if (auto worker = weakWorker.lock())
            worker->begin(std::move(lease), journal);
    };
    auto abandon = [weakWorker](QUuid session) {
        if (auto worker = weakWorker.lock()) {
            auto bound = worker->boundLease();
            // By the time this runs the worker may be bound to a newer session, which must not be
            // cancelled in place of the abandoned one.
            if (bound && bound->sessionID == session)
                worker->cancel(bound);
        }
    };
    co_await driver->startAndWait(
        sessionID, seconds(startTimeoutSeconds),
        [] { return std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)); }, startFn,
        abandon, cancel);
    bool current = false;
    {
        std::lock_guard guard(driver->lock);
        // A successful wait is not enough: between the driver's answer and this resumption another
        // call may have ended the session. The driver's lock must be held for this query.
        current = driver->isCurrent(sessionID);
    }
    if (!current || !self)
        throw CancelledError();
    self->setCapturing(true);
}

void AudioCapture::stop(std::optional<QUuid> sessionID)
{
    const auto taken = m_driver->takeLeaseSessionID(sessionID);
    // A named session that is not the current one leaves the published state alone, so a late stop
    // for session A cannot blank the level of a running session B. A stop without a name resets
    // the state even if nothing was taken.
    if (taken || !sessionID) {
        setCapturing(false);
        setLevel(0);
    }
    if (taken) {
        std::weak_ptr<AudioCaptureWorker> weakWorker = m_worker;
        const QUuid session = *taken;
        m_driver->enqueue([weakWorker, session] {
            if (auto worker = weakWorker.lock()) {
                auto bound = worker->boundLease();
                // Compared again on the queue, as a new start may have bound its own lease before
                // this task runs.
                if (bound && bound->sessionID == session)
                    worker->cancel(bound);
            }
        });
    }
}

QCoro::Task<std::optional<CaptureSignal>> AudioCapture::stopAndDetach(QUuid sessionID)
{
    bool current = false;
    std::shared_ptr<CaptureLease> lease;
    {
        // One lock covers both reads, so the flag and the lease describe the same moment.
        std::lock_guard guard(m_driver->lock);
        current = m_driver->isCurrent(sessionID);
        lease = m_driver->currentLease(sessionID);
    }
    // Published as idle before the wait, so observers don't have to sit through the worker's
    // finish.
    if (current) {
        setCapturing(false);
        setLevel(0);
    }
    // The cut is stamped here on the calling thread, not in the queued finish; otherwise a busy
    // queue would lengthen the recording by its delay. The finish is requested even when no lease
    // was found.
    const auto now = static_cast<std::uint64_t>(m_driver->clock().uptimeNow().count());
    if (lease)
        lease->makeCut(now);
    // A named awaiter: GCC 12 mishandles temporaries inside co_await.
    FinishCall call{m_driver->queue(), m_worker, sessionID, std::nullopt};
    auto result = co_await call;
    co_return result;
}

void AudioCapture::prepare()
{
    auto worker = m_worker;
    m_driver->enqueue([worker] { worker->prepare(); });
}

void AudioCapture::setPreferredInputDevice(std::optional<QString> uid)
{
    auto worker = m_worker;
    m_driver->enqueue([worker, uid] { worker->setPreferredDeviceUID(uid); });
}

AudioInputInventory AudioCapture::currentInventory()
{
    // Builds its own environment and touches no instance, which lets it run on a pool thread.
    const auto env = AudioInputEnvironment::live();
    AudioInputInventory inventory;
    inventory.devices = env.devices();
    inventory.systemDefaultID = env.defaultDevice();
    return inventory;
}

QCoro::Task<bool> AudioCapture::hasInputSource()
{
    const AudioInputInventory inventory = co_await QtConcurrent::run(&AudioCapture::currentInventory);
    co_return !inventory.devices.empty();
}

namespace {
// Delivers the first snapshot and then those that differ from the one before: reads of A, A, B
// deliver A and B. The clock is a reference and must outlive the watch.
QCoro::Task<> watchLoop(std::function<void(const AudioInputInventory &, bool)> deliver, CancellationToken cancel,
                        Clock &clock, std::function<AudioInputInventory()> read)
{
    if (!read)
        read = &AudioCapture::currentInventory;
    std::optional<AudioInputInventory> previous;
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        AudioInputInventory snapshot = co_await QtConcurrent::run(read);
        // Tested again because the read may take long, and nothing should be delivered after a
        // cancel.
        if (cancel.isCancelled())
            co_return;
        if (!previous || !(*previous == snapshot))
            deliver(snapshot, !previous);
        previous = std::move(snapshot);
        const auto awaited4 = co_await sleepFor(clock, std::chrono::seconds(1), cancel);
        // A false answer means the sleep was cut short, which ends the watch.
        if (!awaited4)
            co_return;
    }
}
} // namespace

QCoro::Task<> AudioCapture::watchInputDevices(std::function<void(const std::vector<AudioInputDevice> &)> deliver,
                                                 CancellationToken cancel, Clock &clock,
                                                 std::function<AudioInputInventory()> read)
{
    // The loop compares whole inventories, so the same device list may be delivered again when
    // another part of the inventory changed.
    auto work2 = [deliver](const AudioInputInventory &inv, bool) { deliver(inv.devices); };
    co_await watchLoop(std::move(work2), cancel, clock,
                       std::move(read));
}

QCoro::Task<> AudioCapture::watchInputInventory(std::function<void(const AudioInputInventory &)> deliver,
                                                   CancellationToken cancel, Clock &clock,
                                                   std::function<AudioInputInventory()> read)
{
    auto work3 = [deliver](const AudioInputInventory &inv, bool) { deliver(inv); };
    co_await watchLoop(std::move(work3), cancel, clock,
                       std::move(read));
}

} // namespace vesko

#include "moc_audiocapture.cpp"
