/*
 * Runs a dictation's audio capture on the driver's queue, from choosing the input to handing back
 * the captured signal. begin binds a lease and journal, startCapture prepares a graph and opens a
 * generation, and a 10 ms timer drains that generation's ring through the converter into the
 * journal and the signal. Trouble leads to recover or handleStartFailure, which tear the graph
 * down and start again or end the lease. Work that comes back later is checked against the lease,
 * the generation token, the engine ID or the attempt revision, so leftovers of an earlier start
 * are ignored. The worker's fields have no lock of their own and rely on the queue; lease fields
 * are read under the lease's lock.
 */
#include "captureworker.h"

#include "capturejournal.h"
#include "clock.h"
#include "logging.h"

#include <cmath>

VESKO_LOGGING_CATEGORY(lcAudioCapture, "AudioCapture")

namespace vesko {

namespace {
// Frames taken from the ring per read, and the size of the scratch buffer; the two must agree. At
// 48000 Hz a full read is about 10.7 ms of audio, and drain goes on reading until the ring is
// empty.
constexpr std::uint32_t kDrainCapacity = 512;
const AudioCaptureError noInput(AudioCaptureError::noInputDevice);
} // namespace

AudioCaptureWorker::AudioCaptureWorker(std::shared_ptr<CaptureSerialDriver> driver,
                                             AudioInputEnvironment environment)
    : m_driver(std::move(driver))
    , m_environment(std::move(environment))
    , m_scratch(kDrainCapacity)
{
}

AudioCaptureWorker::~AudioCaptureWorker()
{
    if (m_systemObserverRemoval)
        m_systemObserverRemoval();
    if (m_graph)
        m_graph->invalidate();
}

double AudioCaptureWorker::now() const { return toSeconds(m_driver->clock().uptimeNow()); }

std::optional<std::uint32_t> AudioCaptureWorker::voiceChannel(const QString &uid) const
{
    auto it = m_voiceChannels.find(uid);
    if (it == m_voiceChannels.end())
        return std::nullopt;
    return it->second;
}

// A lease stays bound after it was cut or has failed, so that finish can still collect its audio;
// that state gives false here.
bool AudioCaptureWorker::leaseBoundAndAccepting() const { return m_lease && m_lease->isAccepting(); }

void AudioCaptureWorker::logPreparationStage(const char *stage, double start)
{
    qCDebug(lcAudioCapture, "Audio preparation stage=%s elapsedMs=%ld", stage,
            static_cast<long>((now() - start) * 1000.0));
}

// ---- timers ---------------------------------------------------------------------------

void AudioCaptureWorker::armRepeating(RepeatingTimer &timer, Duration interval,
                                         std::function<void(AudioCaptureWorker &)> tick)
{
    // Cancelling raises the serial, so it must come before the serial is read for the new
    // schedule. Ticks of the previous arming then no longer match.
    cancelTimer(timer);
    scheduleNext(&timer, timer.serial, interval, std::move(tick));
}

void AudioCaptureWorker::scheduleNext(RepeatingTimer *timer, std::uint64_t serial, Duration interval,
                                         std::function<void(AudioCaptureWorker &)> tick)
{
    std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
    timer->id = m_driver->queue().schedule(interval, [weak, timer, serial, interval, tick] {
        auto self = weak.lock();
        // The timer is a member of the worker, so its serial may be read only once the weak
        // pointer has been locked.
        if (!self || timer->serial != serial)
            return;
        // Cleared before the tick, so that a cancelTimer inside it does not cancel an ID that has
        // already fired.
        timer->id.reset();
        tick(*self);
        // The tick may have cancelled or re-armed this timer; either raises the serial and ends
        // this chain. Otherwise the next interval counts from the end of the tick, so a slow tick
        // delays the next one rather than piling up.
        if (timer->serial == serial && !timer->id)
            self->scheduleNext(timer, serial, interval, tick);
    });
}

void AudioCaptureWorker::cancelTimer(RepeatingTimer &timer)
{
    ++timer.serial;
    if (timer.id)
        m_driver->queue().cancel(*timer.id);
    timer.id.reset();
}

// ---- routes and configuration ---------------------------------------------------------

AudioInputRoute AudioCaptureWorker::resolveRoute()
{
    double start = now();
    const auto devices = m_environment.devices ? m_environment.devices() : std::vector<AudioInputDevice>{};
    logPreparationStage("inventory", start);
    start = now();
    const auto defaultDevice = m_environment.defaultDevice ? m_environment.defaultDevice() : std::nullopt;
    logPreparationStage("system-default-input", start);
    // The pin belongs to a running capture. While idle, the route is resolved without it, even if
    // one is still stored.
    const std::optional<QString> pinned = leaseBoundAndAccepting() ? m_pinnedFallbackUID : std::nullopt;
    const bool lidClosed = m_environment.lidClosed ? m_environment.lidClosed() : false;
    auto route = AudioInputInventory::resolve(m_preferredDeviceUID, defaultDevice, devices, pinned, lidClosed);
    if (!route)
        throw noInput;
    // Once a capture has landed on a fallback, the choice is remembered and passed to its later
    // resolutions. The flag keeps the notice to one per capture; begin and cancel clear it.
    if (route->isFallback && leaseBoundAndAccepting()) {
        m_pinnedFallbackUID = route->device.uid;
        if (!m_notifiedFallback) {
            m_notifiedFallback = true;
            if (onInputFallback)
                onInputFallback(m_lease);
        }
    }
    return *route;
}

// Tells whether the existing graph still fits the route: usable, healthy, on the same device by
// UID and ID, with a valid format. On success it also refreshes m_inputFormat, so it is more than
// a query.
bool AudioCaptureWorker::canReuseConfiguration(const AudioInputRoute &route)
{
    if (!m_graph || !m_graph->isUsable() || !m_inputFormat || !m_outputFormat)
        return false;
    AudioDeviceID device = 0;
    AudioStreamFormat format;
    try {
        device = m_graph->currentDeviceID();
        format = m_graph->outputFormat();
    } catch (...) {
        return false;
    }
    if (!m_graph->isHealthy())
        return false;
    const double start = now();
    const auto nominal = m_environment.nominalRate ? m_environment.nominalRate(route.device.id) : std::nullopt;
    logPreparationStage("device-nominal-rate", start);
    if (m_engineDeviceUID != route.device.uid || device != route.device.id || !std::isfinite(format.sampleRate)
        || !(format.sampleRate > 0) || format.channelCount == 0)
        return false;
    // An unknown nominal rate becomes 0 and skips this test. With a known one, a graph at 44100 Hz
    // on a device now at 48000 Hz differs by 3900 and is rebuilt, while a difference of up to 1 Hz
    // passes.
    if (const double rate = nominal.value_or(0.0); std::isfinite(rate) && rate > 0 && std::abs(format.sampleRate - rate) > 1.0)
        return false;
    m_inputFormat = format;
    return true;
}

// The notice carries the engine ID and generation of now, and graphConfigurationChanged compares
// both with the worker's. The handler therefore has to be installed anew whenever m_generation
// changes, or valid notices would be taken for stale ones.
void AudioCaptureWorker::installGraphHandler(const std::optional<QUuid> &generation)
{
    if (!m_graph)
        return;
    std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
    std::weak_ptr<CaptureSerialDriver> weakDriver = m_driver;
    const QUuid engineID = m_engineID;
    m_graph->observeDevice([weak, weakDriver, engineID, generation] {
        if (auto driver = weakDriver.lock()) {
            driver->enqueue([weak, engineID, generation] {
                if (auto self = weak.lock())
                    self->graphConfigurationChanged(engineID, generation);
            });
        }
    });
}

void AudioCaptureWorker::prepareConfiguration()
{
    double start = now();
    AudioInputRoute route;
    try {
        route = resolveRoute();
    } catch (...) {
        logPreparationStage("resolve-input", start);
        throw;
    }
    logPreparationStage("resolve-input", start);
    // Reuse leaves m_engineID as it is, so a graph once proven ready keeps that proof for the next
    // start.
    if (canReuseConfiguration(route)) {
        qCInfo(lcAudioCapture, "Audio preparation reused validated idle configuration");
        return;
    }
    // The old graph is let go before the new one is made. If creation fails, the worker is left
    // without a configuration and the next call starts afresh.
    invalidateConfiguration();
    start = now();
    std::shared_ptr<AudioInputGraph> graph;
    try {
        if (!m_environment.makeGraph)
            throw noInput;
        graph = m_environment.makeGraph(route.device.id, m_driver->queue(), [](const QString &stage, double ms) {
            qCDebug(lcAudioCapture, "Audio graph stage=%s elapsedMs=%ld", qPrintable(stage), static_cast<long>(ms));
        });
    } catch (...) {
        logPreparationStage("graph-create", start);
        throw;
    }
    logPreparationStage("graph-create", start);
    if (!graph)
        throw noInput;
    AudioStreamFormat format;
    try {
        // The new graph is checked while it is still local. A wrong device or an unusable format
        // invalidates it, and the members stay empty.
        if (graph->currentDeviceID() != route.device.id)
            throw AudioCaptureError(AudioCaptureError::deviceSelectionFailed);
        format = graph->outputFormat();
        if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channelCount == 0)
            throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    } catch (...) {
        graph->invalidate();
        throw;
    }
    m_graph = graph;
    m_engineDeviceUID = route.device.uid;
    m_inputFormat = format;
    m_outputFormat = AudioStreamFormat{16000.0, 1};
    // The ID must be new before the handler is installed below, because the handler captures it.
    m_engineID = QUuid::createUuid();
    installGraphHandler(std::nullopt);
    qCInfo(lcAudioCapture, "Audio capture prepared backend=%s", qPrintable(m_graph->backend()));
}

// Readies the graph ahead of a start. A failure is only logged, since startCapture prepares again
// and reports its own errors; during an accepting capture nothing is touched.
void AudioCaptureWorker::prepare()
{
    if (leaseBoundAndAccepting())
        return;
    try {
        prepareConfiguration();
    } catch (...) {
        qCInfo(lcAudioCapture, "Audio prepare deferred until input becomes available");
    }
}

void AudioCaptureWorker::setPreferredDeviceUID(const std::optional<QString> &uid)
{
    if (uid == m_preferredDeviceUID)
        return;
    m_preferredDeviceUID = uid;
    // During a capture the change goes through recover, and so counts towards its limit of
    // restarts. When idle, the graph is rebuilt at once for the next start.
    if (leaseBoundAndAccepting()) {
        recover(m_lease);
    } else {
        invalidateConfiguration();
        prepare();
    }
}

void AudioCaptureWorker::invalidateConfiguration()
{
    m_idleCache.current.reset();
    m_provenReadyEngineID.reset();
    // The ID changes even when there is no graph, so that notices and idle tickets already under
    // way for the old configuration stop matching.
    m_engineID = QUuid::createUuid();
    if (m_graph)
        m_graph->invalidate();
    m_graph.reset();
    m_engineDeviceUID.reset();
    m_inputFormat.reset();
    m_outputFormat.reset();
}

// ---- captures ---------------------------------------------------------------------------

void AudioCaptureWorker::unbind()
{
    // Drops the worker's reference to the journal without sealing or discarding it. The signal is
    // reset too, so completeFinish copies it first.
    m_lease.reset();
    m_journal.reset();
    m_signal = CaptureSignal();
}

void AudioCaptureWorker::begin(LeasePtr lease, std::shared_ptr<CaptureJournal> journal)
{
    // A finish still waiting for its last audio is completed first, while its own journal and
    // signal are bound; otherwise its tail would end up in the new capture.
    completeFinish();
    if (m_lease && m_lease != lease)
        cancel(m_lease);
    // The lease may have been cancelled while this call waited in the queue.
    if (!m_driver->isCurrentAccepting(lease))
        return;
    // Without its ticket, a pending idle expiry can no longer tear down the graph this capture is
    // about to use.
    m_idleCache.current.reset();
    m_lease = lease;
    m_journal = std::move(journal);
    m_signal = CaptureSignal();
    m_recoveryTimes.clear();
    m_attempts.reset();
    m_startupRetry = 0;
    m_pinnedFallbackUID.reset();
    m_notifiedFallback = false;
    startCapture(lease);
}

// The driver lock is released before the lease lock is taken, so the two are not held together
// here.
bool AudioCaptureWorker::isCurrentGeneration(const LeasePtr &lease, const QUuid &token) const
{
    if (!m_driver->isCurrentLease(lease))
        return false;
    std::lock_guard guard(lease->lock);
    return lease->isCurrent(token);
}

void AudioCaptureWorker::startCapture(const LeasePtr &lease)
{
    if (!m_driver->isCurrentAccepting(lease))
        return;
    // Retries planned by earlier attempts carry the old revision and are dropped by retryStart.
    m_attempts.revision = QUuid::createUuid();
    const QUuid attempt = m_attempts.revision;
    lease->resetGeneration();
    try {
        prepareConfiguration();
        // Preparing can take a while, and a cut, cancel or time-out on another thread may have
        // closed the lease meanwhile.
        if (!m_driver->isCurrentAccepting(lease)) {
            cancel(lease);
            return;
        }
        if (!m_graph || !m_inputFormat || !m_outputFormat)
            return;
        std::optional<QUuid> token;
        {
            std::lock_guard guard(lease->lock);
            token = lease->beginGeneration();
        }
        if (!token)
            return;
        auto converter = std::make_unique<AudioTapConverter>(m_outputFormat->sampleRate);
        m_attempts.routeUID = m_engineDeviceUID;
        const QUuid healthToken = m_health.begin(now());
        // Has to match the token given to the handler on the next line, as a notice counts only
        // when both agree.
        m_generation = *token;
        installGraphHandler(*token);
        // The channel that stopGeneration last noted for this device, or 0 for a device not used
        // before.
        std::uint32_t channel = 0;
        if (m_engineDeviceUID) {
            if (auto stored = voiceChannel(*m_engineDeviceUID))
                channel = *stored;
        }
        std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
        const QUuid tokenValue = *token;
        auto ring = m_graph->start(channel, [weak, lease, tokenValue] {
            auto self = weak.lock();
            return self && self->isCurrentGeneration(lease, tokenValue);
        });
        // The lease can also end while the graph starts. cancel then stops the graph, and the
        // local ring goes with this scope.
        if (!m_driver->isCurrentAccepting(lease)) {
            cancel(lease);
            return;
        }
        auto generation = std::make_unique<CaptureGeneration>();
        generation->capture = lease;
        generation->token = tokenValue;
        generation->attempt = attempt;
        generation->healthToken = healthToken;
        generation->route = m_engineDeviceUID;
        generation->ring = std::move(ring);
        generation->converter = std::move(converter);
        m_active = std::move(generation);

        // Frames reach the lease through drain, which needs the m_active set just above. Usually
        // this call therefore only notes the engine, and the first drained block completes the
        // readiness.
        if (lease->markEngineStarted(tokenValue)) {
            if (m_attempts.revision == attempt)
                m_attempts.recovering = false;
            m_provenReadyEngineID = m_engineID;
            if (onReadiness)
                onReadiness(lease, true);
        }
        m_engineRunning = true;
        // healthTick acts on this deadline when no readiness has come by then; each restart sets
        // it anew.
        m_firstFrameDeadline = now() + 4.0;
        startHealthTimer(lease, tokenValue);
        startDrainTimer();
        // Takes what the ring already holds without waiting for the first tick. Callbacks above
        // may have stopped the generation, hence the check.
        if (m_active)
            drain(*m_active, std::nullopt, true);
        logFormatFacts("after-start");
        logInputTransport();
        qCInfo(lcAudioCapture, "Audio capture started at 16000 Hz");
    } catch (...) {
        handleStartFailure(lease, attempt, std::current_exception());
    }
}

void AudioCaptureWorker::startDrainTimer()
{
    armRepeating(m_drainTimer, std::chrono::milliseconds(10), [](AudioCaptureWorker &self) {
        if (self.m_active)
            self.drain(*self.m_active, std::nullopt, true);
        // The same timer ends a waiting finish, after the drain above has taken what had arrived.
        if (self.m_finishing && self.finishReached())
            self.completeFinish();
    });
}

// Moves audio from the ring to the journal and the signal in one of two modes. A live drain passes
// blocks through the lease, which decides whether they still count. The final drain runs after the
// cut, when the lease would refuse them, and so selects by host time and writes directly.
void AudioCaptureWorker::drain(CaptureGeneration &generation, std::optional<std::uint64_t> cutHostTime, bool live)
{
    if (!generation.ring)
        return;
    // A copy of its own, because a recovery started at the end of this method destroys the
    // generation.
    const LeasePtr lease = generation.capture;
    std::vector<std::int16_t> samples;
    const auto nowHost = static_cast<std::uint64_t>(m_driver->clock().uptimeNow().count());
    for (;;) {
        double rate = 0;
        std::uint64_t hostTime = 0;
        // Sources that render ahead of time (synthetic or file sources) deliver audio stamped
        // in the future; a live drain takes it only once it is due.
        if (live && AudioInputRingPeekHostTime(generation.ring->pointer(), &hostTime) && hostTime > nowHost)
            break;
        const std::uint32_t frames
            = AudioInputRingRead(generation.ring->pointer(), m_scratch.data(), kDrainCapacity, &rate, &hostTime);
        if (frames == 0)
            break;
        // The stamp marks the start of a block, so a block that begins at or before the cut is
        // kept whole. Later ones are skipped, yet still read out of the ring.
        if (!live && cutHostTime && hostTime > *cutHostTime)
            continue;
        // Audio a source still held from before the start (a backlog it hands over as the
        // stream opens) is not this dictation's; it still shows that audio flows.
        const bool beforeStart
            = rate > 0 && hostTime + static_cast<std::uint64_t>(frames * 1e9 / rate) <= lease->startHostTime;
        // A block counts as old only when its end is not after the start. With 480 frames at 48000
        // Hz, which last 10 ms, one stamped 12 ms before the start is dropped, while one stamped 5
        // ms before it is kept.
        if (beforeStart) {
            if (!live)
                continue;
            // The empty block still goes through receiveFrames, so it can make the lease ready and
            // feed the health check without reaching the journal.
            samples.clear();
        } else {
            // The converter may yield nothing for a block; such a block is not reported to the
            // lease.
            if (!generation.converter->convert(m_scratch.data(), frames, rate, m_converted) || m_converted.empty())
                continue;
            samples.resize(m_converted.size());
            for (std::size_t i = 0; i < m_converted.size(); ++i)
                samples[i] = captureSample(m_converted[i]);
        }

        if (!live) {
            if (m_journal)
                m_journal->append(samples);
            m_signal.record(samples);
            continue;
        }

        CaptureLease::Waiter waiter;
        bool became = false;
        bool bodyRan = false;
        bool meterDue = false;
        {
            std::lock_guard guard(lease->lock);
            // Check and append happen under one hold of the lease lock, so a cut cannot slip in
            // between. The journal merely queues the samples for its own thread, which keeps the
            // hold short.
            became = lease->receiveFrames(
                generation.token,
                [&] {
                    if (m_journal && !samples.empty())
                        m_journal->append(samples);
                    m_signal.record(samples);
                    // One non-zero sample is enough. The health record thus tells the arrival of
                    // frames from the arrival of sound, and finish logs both times.
                    bool hasSignal = false;
                    for (auto s : samples) {
                        if (s != 0) {
                            hasSignal = true;
                            break;
                        }
                    }
                    meterDue = m_health.noteFrames(generation.healthToken, hasSignal, now());
                },
                waiter, &bodyRan);
        }
        waiter.resume();
        // The lease refused the block, perhaps because it was cut a moment ago. Audio of the cut
        // generation that began at or before the cut is still part of the dictation and is written
        // here, outside the lease.
        if (!bodyRan) {
            bool take = false;
            {
                std::lock_guard guard(lease->lock);
                take = !samples.empty() && lease->cut && lease->cut->generation == generation.token
                    && lease->cut->hostTime >= hostTime;
            }
            if (take) {
                if (m_journal)
                    m_journal->append(samples);
                m_signal.record(samples);
            }
            continue;
        }
        if (became && m_driver->isCurrentLease(lease)) {
            // The lock was released in between, so a cut or restart may have overtaken this
            // readiness. It is reported only if it still holds and no newer attempt has begun.
            bool stillReady = false;
            {
                std::lock_guard guard(lease->lock);
                stillReady = lease->accepting && lease->generation == generation.token && lease->ready;
            }
            if (stillReady && m_attempts.revision == generation.attempt) {
                m_attempts.recovering = false;
                m_provenReadyEngineID = m_engineID;
                if (onReadiness)
                    onReadiness(lease, true);
            }
        }
        // The level is reported after the unlock, so the handler can use the lease itself. An
        // empty block from before the start has no level to show.
        if (meterDue) {
            bool current = false;
            {
                std::lock_guard guard(lease->lock);
                current = lease->isCurrent(generation.token);
            }
            if (current && onLevel && !samples.empty())
                onLevel(lease, generation.token, captureLevel(samples.data(), samples.size()));
        }
    }
    if (!live) {
        // The cut ends the stream: the resampler's last few milliseconds belong to it.
        if (generation.converter->flush(m_converted)) {
            samples.resize(m_converted.size());
            for (std::size_t i = 0; i < m_converted.size(); ++i)
                samples[i] = captureSample(m_converted[i]);
            if (m_journal)
                m_journal->append(samples);
            m_signal.record(samples);
        }
        return;
    }
    // A render error acts once per generation.
    if (!generation.failureHandled) {
        const std::int32_t status = AudioInputRingStatus(generation.ring->pointer());
        if (status != 0) {
            // Set before recovering, so the same status does not act again on the next tick if
            // this generation lives on.
            generation.failureHandled = true;
            if (isCurrentGeneration(lease, generation.token) && m_attempts.revision == generation.attempt) {
                qCWarning(lcAudioCapture, "Audio input render failed code=%d", status);
                // Recovery destroys the generation that this method refers to, so nothing may use
                // it after this call.
                recover(lease);
            }
        }
    }
}

// Stops timers and graph and hands the generation to the caller. completeFinish drains its ring
// for the last audio; the other callers drop it, and unread audio with it.
std::unique_ptr<CaptureGeneration> AudioCaptureWorker::stopGeneration(bool invalidate)
{
    cancelTimer(m_timer);
    m_generation.reset();
    m_health.deactivate();
    cancelTimer(m_drainTimer);
    std::unique_ptr<CaptureGeneration> stopped = std::move(m_active);
    if (stopped && stopped->ring) {
        // Remembered per device, so that the next start on it begins with the channel in use now.
        const std::uint32_t channel = AudioInputRingLiveChannel(stopped->ring->pointer());
        if (stopped->route) {
            m_voiceChannels[*stopped->route] = channel;
            if (channel != 0)
                qCInfo(lcAudioCapture, "Capture voice channel=%u", channel);
        }
        const std::uint64_t dropped = AudioInputRingDroppedFrames(stopped->ring->pointer());
        if (dropped != 0)
            qCWarning(lcAudioCapture, "Capture ring overflow droppedFrames=%llu", static_cast<unsigned long long>(dropped));
    }
    bool usable = true;
    if (m_graph)
        usable = m_graph->stop();
    m_engineRunning = false;
    // A graph that does not stop properly is discarded even if the caller wanted to keep it. One
    // that is kept gets a handler without a generation, to match m_generation, which was cleared
    // above.
    if (invalidate || !usable)
        invalidateConfiguration();
    else
        installGraphHandler(std::nullopt);
    return stopped;
}

// Covers a cut that follows readiness so closely that drain no longer records it:
// lastReadyGeneration outlives the closing of the lease. It must run before stopGeneration clears
// m_generation.
void AudioCaptureWorker::noteReadinessProof()
{
    if (!m_generation || !m_lease)
        return;
    std::lock_guard guard(m_lease->lock);
    if (m_lease->wasReady(*m_generation))
        m_provenReadyEngineID = m_engineID;
}

void AudioCaptureWorker::finish(const QUuid &sessionID, FinishCompletion done)
{
    // A call for another session, or a second one while a finish is waiting, is answered at once
    // with no result, and the capture goes on undisturbed.
    if (!m_lease || m_lease->sessionID != sessionID || m_finishing) {
        if (done)
            done(std::nullopt);
        return;
    }
    LeasePtr lease = m_lease;
    noteReadinessProof();
    // Has no effect after makeCut, which has already closed the lease. Without a cut it closes the
    // lease here, no cut is found below, and the finish completes at once.
    lease->fail(std::make_exception_ptr(CancelledError()));
    m_attempts.reset();
    qCInfo(lcAudioCapture, "Capture first frames ms=%ld first signal ms=%ld",
           m_health.firstFramesMilliseconds().value_or(-1), m_health.firstSignalMilliseconds().value_or(-1));
    std::optional<CaptureLease::Cut> cut;
    {
        std::lock_guard guard(lease->lock);
        cut = lease->cut;
    }
    m_finishing = PendingFinish{sessionID, lease, cut ? cut->hostTime : 0, now() + finishWaitLimit, std::move(done)};
    // Waiting makes sense only while the generation that was cut is still running. If the cut is
    // at 5.00 s and the graph has delivered up to 4.98 s, the finish stays pending until 5.00 s is
    // reached or the deadline passes.
    if (!m_active || !cut || cut->generation != m_active->token || finishReached()) {
        completeFinish();
        return;
    }
    // The drain timer goes on taking what arrives up to the cut.
    qCInfo(lcAudioCapture, "Capture stop waits for the audio up to the cut");
}

bool AudioCaptureWorker::finishReached()
{
    if (!m_finishing || !m_active || !m_graph)
        return true;
    const auto until = m_graph->deliveredUntil();
    // A graph that cannot tell how far it has delivered is not waited for, and the deadline bounds
    // the wait for one that has stalled.
    return !until || *until >= m_finishing->cutHostTime || now() >= m_finishing->deadline;
}

void AudioCaptureWorker::completeFinish()
{
    if (!m_finishing)
        return;
    PendingFinish pending = std::move(*m_finishing);
    // Emptied before anything else runs, so that a begin or cancel from within the completion does
    // not finish the same capture twice.
    m_finishing.reset();
    auto generation = stopGeneration(false);
    if (generation) {
        std::optional<CaptureLease::Cut> cut;
        {
            std::lock_guard guard(pending.lease->lock);
            cut = pending.lease->cut;
        }
        // The cut time applies to the generation it was made in; with no such cut the rest of the
        // ring is dropped.
        if (cut && cut->generation == generation->token)
            drain(*generation, cut->hostTime, false);
    }
    // Must be copied before unbind resets it.
    CaptureSignal result = m_signal;
    unbind();
    {
        std::lock_guard guard(m_driver->lock);
        // Clears the driver only if this session is still the current one. It is done before the
        // completion runs, which can then start another capture.
        m_driver->clear(pending.sessionID);
    }
    if (pending.done)
        pending.done(result);
}

void AudioCaptureWorker::cancel(const LeasePtr &lease)
{
    if (!lease || m_lease != lease)
        return;
    // Once a finish is pending its audio is wanted, so cancelling completes it early instead of
    // throwing it away.
    if (m_finishing) {
        completeFinish();
        return;
    }
    noteReadinessProof();
    lease->fail(std::make_exception_ptr(CancelledError()));
    m_attempts.reset();
    stopGeneration(false);
    unbind();
    m_pinnedFallbackUID.reset();
    m_notifiedFallback = false;
    try {
        // The pin was cleared above, so this is the route a new start would get. A graph left on a
        // fallback device does not match it and is discarded.
        const auto route = resolveRoute();
        if (!canReuseConfiguration(route)) {
            invalidateConfiguration();
            return;
        }
    } catch (...) {
        invalidateConfiguration();
        return;
    }
    // A graph that has been ready stays without a time limit, as after a normal finish. One that
    // was cancelled before that is kept for ten seconds only, under a ticket.
    if (m_provenReadyEngineID == m_engineID) {
        m_idleCache.current.reset();
        qCInfo(lcAudioCapture, "Cancelled ready capture retained stopped configuration as normal stop");
        return;
    }
    const CaptureIdleCacheState::Ticket ticket{QUuid::createUuid(), m_engineID};
    m_idleCache.current = ticket;
    qCInfo(lcAudioCapture, "Cancelled capture retained stopped input configuration for ten seconds");
    std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
    m_driver->queue().schedule(std::chrono::seconds(10), [weak, ticket] {
        if (auto self = weak.lock())
            self->idleCacheExpired(ticket);
    });
}

void AudioCaptureWorker::idleCacheExpired(const CaptureIdleCacheState::Ticket &ticket)
{
    // A capture bound in the meantime owns the graph, so its configuration is left alone.
    if (m_lease)
        return;
    const bool busy = m_driver->currentAccepts();
    if (m_idleCache.isExpired(ticket, m_engineID, busy)) {
        invalidateConfiguration();
        qCInfo(lcAudioCapture, "Cancelled input configuration idle cache expired");
    }
}

void AudioCaptureWorker::installSystemObservers()
{
    if (m_systemObserved || !m_environment.observeSystem)
        return;
    // The flag allows one registration at a time; shutdown clears it, after which observers can be
    // installed again.
    m_systemObserved = true;
    std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
    std::weak_ptr<CaptureSerialDriver> weakDriver = m_driver;
    m_systemObserverRemoval = m_environment.observeSystem([weak, weakDriver] {
        if (auto driver = weakDriver.lock()) {
            driver->enqueue([weak] {
                if (auto self = weak.lock())
                    self->systemInputChanged();
            });
        }
    });
}

void AudioCaptureWorker::systemInputChanged()
{
    AudioInputRoute route;
    try {
        route = resolveRoute();
    } catch (...) {
        if (leaseBoundAndAccepting())
            recover(m_lease);
        else
            invalidateConfiguration();
        return;
    }
    // Still the same device. Changes to its format reach the worker through the graph's own
    // handler.
    if (m_engineDeviceUID && *m_engineDeviceUID == route.device.uid)
        return;
    if (leaseBoundAndAccepting()) {
        recover(m_lease);
        return;
    }
    invalidateConfiguration();
    // A lease may be accepting in the driver although its begin has not run yet. That begin
    // prepares the configuration itself.
    if (!m_driver->currentAccepts())
        prepare();
}

void AudioCaptureWorker::graphConfigurationChanged(const QUuid &engineID, const std::optional<QUuid> &generation)
{
    // The notice waited in the queue. If the graph was replaced, or a generation started or ended
    // since, it describes something that is gone.
    if (engineID != m_engineID || generation != m_generation)
        return;
    if (m_graph && m_graph->isRunning()) {
        // A running graph that still matches its route needs no restart. An error while checking
        // counts as a mismatch and falls through to the recovery below.
        try {
            const auto route = resolveRoute();
            if (m_engineDeviceUID == route.device.uid && canReuseConfiguration(route))
                return;
        } catch (...) {
        }
    }
    if (leaseBoundAndAccepting()) {
        recover(m_lease);
        return;
    }
    // A start already accepted by the driver will check the configuration when it runs.
    if (m_driver->currentAccepts())
        return;
    try {
        const auto route = resolveRoute();
        if (canReuseConfiguration(route)) {
            qCInfo(lcAudioCapture, "Preserved stopped input after valid idle configuration notification");
            return;
        }
    } catch (...) {
    }
    invalidateConfiguration();
}

void AudioCaptureWorker::shutdown()
{
    // A waiting finish gets its result before the graph is torn down; after that its audio could
    // not be collected.
    completeFinish();
    if (m_lease)
        m_lease->fail(std::make_exception_ptr(CancelledError()));
    m_attempts.reset();
    stopGeneration(true);
    unbind();
    if (m_systemObserverRemoval)
        m_systemObserverRemoval();
    m_systemObserverRemoval = nullptr;
    m_systemObserved = false;
}

// ---- health -----------------------------------------------------------------------------

void AudioCaptureWorker::startHealthTimer(const LeasePtr &lease, const QUuid &token)
{
    std::weak_ptr<CaptureLease> weakLease = lease;
    // The timer holds the lease weakly, so a repeating tick does not keep an abandoned one alive.
    armRepeating(m_timer, std::chrono::seconds(1), [weakLease, token](AudioCaptureWorker &self) {
        if (auto lease = weakLease.lock())
            self.healthTick(lease, token);
    });
}

void AudioCaptureWorker::healthTick(const LeasePtr &lease, const QUuid &token)
{
    if (!isCurrentGeneration(lease, token))
        return;
    bool accepting = false;
    bool ready = false;
    {
        std::lock_guard guard(lease->lock);
        accepting = lease->accepting;
        ready = lease->ready;
    }
    const double t = now();
    if (accepting && ready) {
        // With one tick per second, a stall is noticed roughly three to four seconds after the
        // last frames.
        if (m_health.isActive() && t - m_health.lastFramesAt() >= 3.0)
            recover(lease);
        return;
    }
    if (t >= m_firstFrameDeadline) {
        // Not ready by the deadline: the capture gets one move to a fallback input. If there is
        // none, or it is already in use, the start fails with a time-out.
        if (pinFallbackInput(std::nullopt))
            recover(lease);
        else
            fail(lease, AudioCaptureError(AudioCaptureError::startupTimedOut));
    }
}

void AudioCaptureWorker::recover(const LeasePtr &lease)
{
    if (!m_driver->isCurrentAccepting(lease))
        return;
    // Stays empty when no input can be resolved. beginRecovery treats that as a route of its own,
    // so repeated notices during the same outage start one recovery.
    std::optional<QString> uid;
    try {
        uid = resolveRoute().device.uid;
    } catch (...) {
    }
    if (!m_attempts.beginRecovery(uid))
        return;
    const double t = now();
    // Three recoveries within 30 seconds are allowed. After ones at 0, 10 and 20 s, a fourth at 25
    // s fails the capture, while at 31 s the first has dropped out and another restart goes ahead.
    std::erase_if(m_recoveryTimes, [t](double at) { return t - at > 30.0; });
    if (m_recoveryTimes.size() >= 3) {
        fail(lease, noInput);
        return;
    }
    m_recoveryTimes.push_back(t);
    m_startupRetry = 0;
    lease->resetGeneration();
    if (onReadiness)
        onReadiness(lease, false);
    stopGeneration(true);
    // The readiness callback or another thread may have closed the lease in the meantime.
    if (m_driver->isCurrentAccepting(lease))
        startCapture(lease);
}

// ---- start failures -----------------------------------------------------------------------

void AudioCaptureWorker::handleStartFailure(const LeasePtr &lease, const QUuid &attempt, std::exception_ptr error)
{
    if (m_lease != lease)
        return;
    // Read now, because stopGeneration below discards the configuration and this UID with it. It
    // is empty when the failure came before a graph was set up.
    const std::optional<QString> failingUID = m_engineDeviceUID;
    lease->resetGeneration();
    bool everReady = false;
    {
        std::lock_guard guard(lease->lock);
        everReady = lease->everReady;
    }
    if (everReady && onReadiness)
        onReadiness(lease, false);
    for (const auto &fact : AudioCaptureFailurePolicy::audioErrorChain(error))
        qCWarning(lcAudioCapture, "Audio native failure domain=%s code=%ld retry=%ld", qPrintable(fact.domain), fact.code,
                  static_cast<long>(m_startupRetry));
    if (m_graph)
        logFormatFacts("start-failure");
    stopGeneration(true);
    if (!m_driver->isCurrentAccepting(lease)) {
        unbind();
        return;
    }
    const bool retryable = AudioCaptureFailurePolicy::isRetryable(error);
    enum { retry, fallBack, giveUp } decision;
    // A retryable error gets two retries on the chosen input and then a move to the fallback. On a
    // pinned fallback it gets two retries and then gives up; other errors give up at once.
    if (!m_pinnedFallbackUID)
        decision = !retryable ? giveUp : (m_startupRetry < 2 ? retry : fallBack);
    else
        decision = (retryable && m_startupRetry < 2) ? retry : giveUp;
    if (decision != giveUp && !m_driver->isCurrentAccepting(lease))
        decision = giveUp;
    std::weak_ptr<AudioCaptureWorker> weak = weak_from_this();
    if (decision == retry) {
        const int used = m_startupRetry++;
        // The first retry waits 250 ms and the second 750 ms. m_startupRetry counts them across
        // restarts until a fallback, a recovery or a new capture sets it back to 0.
        const Duration delay = used == 0 ? std::chrono::milliseconds(250) : std::chrono::milliseconds(750);
        m_driver->queue().schedule(delay, [weak, lease, attempt] {
            if (auto self = weak.lock())
                self->retryStart(lease, attempt);
        });
        return;
    }
    if (decision == fallBack) {
        if (pinFallbackInput(failingUID)) {
            // The fallback input gets its own two retries.
            m_startupRetry = 0;
            m_driver->enqueue([weak, lease, attempt] {
                if (auto self = weak.lock())
                    self->retryStart(lease, attempt);
            });
            return;
        }
    }
    fail(lease, AudioCaptureFailurePolicy::finalError(error));
}

void AudioCaptureWorker::retryStart(const LeasePtr &lease, const QUuid &attempt)
{
    // The delay leaves time for a recovery or a new start; either changes the revision, and this
    // retry gives way to it.
    if (!m_driver->isCurrentAccepting(lease) || m_attempts.revision != attempt)
        return;
    startCapture(lease);
}

bool AudioCaptureWorker::pinFallbackInput(const std::optional<QString> &failingUID)
{
    // A capture is pinned at most once; with a pin in place the caller has to give up instead of
    // switching back and forth.
    if (m_pinnedFallbackUID || !m_lease || !m_lease->isAccepting())
        return false;
    const auto devices = m_environment.devices ? m_environment.devices() : std::vector<AudioInputDevice>{};
    const bool lidClosed = m_environment.lidClosed ? m_environment.lidClosed() : false;
    const auto choice = AudioInputInventory::fallbackDevice(devices, lidClosed);
    if (!choice)
        return false;
    // healthTick passes no UID because the graph still exists, so its device counts as the failing
    // one. Falling back to that same device would gain nothing.
    const std::optional<QString> failing = failingUID ? failingUID : m_engineDeviceUID;
    if (failing && *failing == choice->uid)
        return false;
    m_pinnedFallbackUID = choice->uid;
    if (!m_notifiedFallback) {
        m_notifiedFallback = true;
        if (onInputFallback)
            onInputFallback(m_lease);
    }
    return true;
}

void AudioCaptureWorker::fail(const LeasePtr &lease, const AudioCaptureError &error)
{
    if (!m_driver->isCurrentLease(lease) || m_lease != lease)
        return;
    bool everReady = false;
    {
        std::lock_guard guard(lease->lock);
        everReady = lease->everReady;
    }
    lease->fail(std::make_exception_ptr(error));
    // Lease and journal stay bound, so a later finish for this session can still return what was
    // recorded.
    stopGeneration(true);
    if (onReadiness)
        onReadiness(lease, false);
    // Before the first readiness the error reaches the caller waiting in startAndWait; afterwards
    // nobody waits there, and this callback reports it.
    if (everReady && onFailure)
        onFailure(lease);
    qCWarning(lcAudioCapture, "Audio input failed; recorded audio retained");
}

// ---- logs ---------------------------------------------------------------------------------

void AudioCaptureWorker::logFormatFacts(const char *phase)
{
    if (!m_graph)
        return;
    const auto facts = m_graph->formatSnapshot();
    double nominal = 0;
    // startCapture logs from inside its try block, where an exception would turn a running capture
    // into a failed start. A failed device query therefore just leaves the rate at 0.
    try {
        const AudioDeviceID id = m_graph->currentDeviceID();
        const double start = now();
        if (m_environment.nominalRate)
            nominal = m_environment.nominalRate(id).value_or(0);
        logPreparationStage("device-nominal-rate", start);
    } catch (...) {
    }
    qCInfo(lcAudioCapture,
           "Audio format facts phase=%s backend=%s inputRate=%f inputChannels=%u outputRate=%f outputChannels=%u "
           "deviceNominalRate=%f",
           phase, qPrintable(m_graph->backend()), facts.inputRate, facts.inputChannels, facts.outputRate,
           facts.outputChannels, nominal);
}

void AudioCaptureWorker::logInputTransport()
{
    if (!m_graph || !m_environment.transport)
        return;
    // Errors are swallowed here for the same reason; the line is then missing from the log and the
    // capture goes on.
    try {
        const AudioDeviceID id = m_graph->currentDeviceID();
        if (auto transport = m_environment.transport(id)) {
            const bool bluetooth = *transport == AudioTransport::bluetooth || *transport == AudioTransport::bluetoothLE;
            qCInfo(lcAudioCapture, "Capture input bluetooth=%d transport=%u backend=%s", bluetooth ? 1 : 0, *transport,
                   qPrintable(m_graph->backend()));
        }
    } catch (...) {
    }
}

} // namespace vesko
