/*
 * Passes monitor samples to a receiver and keeps them coming through stalls and output changes.
 * Other threads only post work: opening, reopening and closing the stream are jobs of the control
 * queue, and start() and stop() wait for theirs. m_lock guards the receiver, the state flags and
 * the two timestamps, which the sample and watchdog threads also use. The event and output
 * callbacks are stored without it, so they belong before start().
 */
#include "callaudiotap.h"

#include "clock.h"

namespace vesko {

CallAudioTap::CallAudioTap(std::unique_ptr<CallMonitorStream> stream, Clock &clock, bool ownThread)
    : m_stream(std::move(stream))
    , m_clock(clock)
    , m_control(std::make_unique<CaptureQueue>(clock, QStringLiteral("vesko.conversation.call-audio.control"), ownThread))
    , m_lastAudio(now())
{
}

CallAudioTap::~CallAudioTap()
{
    stop();
    // Members are destroyed in reverse order of declaration, so the lock and callbacks would go
    // before the queue. Dropping the queue first keeps everything its jobs use alive.
    m_control.reset();
}

double CallAudioTap::now() const { return toSeconds(m_clock.uptimeNow()); }

void CallAudioTap::setEvent(Event event) { m_event = std::move(event); }

void CallAudioTap::setOutputChanged(std::function<void()> changed) { m_outputChanged = std::move(changed); }

void CallAudioTap::raise(const std::string &kind, json::Json fields)
{
    if (m_event)
        m_event(kind, std::move(fields));
}

void CallAudioTap::start(std::function<void(std::vector<float>)> receive)
{
    {
        std::lock_guard guard(m_lock);
        m_receive = std::move(receive);
        m_stopped = false;
        m_started = true;
    }
    std::exception_ptr failure;
    // The exception is carried from the queue back to the caller of start(). Capturing the local
    // by reference relies on drain() returning only after the job has run.
    m_control->post([this, &failure] {
        try {
            build();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    m_control->drain();
    if (failure)
        std::rethrow_exception(failure);
    // The server may still call an observer it has just been told to forget: the relay is
    // emptied under its lock, so nothing reaches the queue after the stop.
    struct Relay {
        std::mutex lock;
        CallAudioTap *tap = nullptr;
    };
    auto relay = std::make_shared<Relay>();
    relay->tap = this;
    auto remove = m_stream->observeOutput([relay] {
        std::lock_guard guard(relay->lock);
        if (CallAudioTap *tap = relay->tap)
            tap->m_control->post([tap] { tap->defaultOutputChanged(); });
    });
    m_removeListener = [relay, remove = std::move(remove)] {
        // The lock is taken only after remove(): if remove() waited for a running callback while
        // this thread held the lock, that callback could never get it.
        remove();
        std::lock_guard guard(relay->lock);
        relay->tap = nullptr;
    };
}

void CallAudioTap::build()
{
    const CallMonitorStream::Started started =
        m_stream->build([this](const float *samples, std::size_t count) { handleInput(samples, count); });
    {
        std::lock_guard guard(m_lock);
        m_running = true;
        // A fresh stream gets the full silence allowance: built at 100 s, it is not overdue until
        // the clock passes 104 s.
        m_lastAudio = now();
    }
    m_output = m_stream->currentOutput();
    raise("call_audio_started", {{"clock", "tap"}, {"rate", started.rate}, {"channels", started.channels}});
}

void CallAudioTap::teardown()
{
    {
        std::lock_guard guard(m_lock);
        // Cleared before the stream closes, so the watchdog does not take the gap for a stall.
        m_running = false;
    }
    m_stream->teardown();
}

void CallAudioTap::handleInput(const float *samples, std::size_t count)
{
    // An empty block does not count as audio, so a stream that delivers nothing else still trips
    // the watchdog.
    if (count == 0)
        return;
    std::function<void(std::vector<float>)> receive;
    {
        std::lock_guard guard(m_lock);
        m_lastAudio = now();
        // Copied under the lock but called outside it, so a receiver may call running() without
        // deadlocking on the non-recursive mutex.
        receive = m_receive;
    }
    if (receive)
        receive(std::vector<float>(samples, samples + count));
}

void CallAudioTap::stop()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_started)
            return;
        m_started = false;
        m_stopped = true;
    }
    // Empty when start() threw before the observer was registered; the teardown below still runs
    // then.
    if (m_removeListener)
        std::exchange(m_removeListener, nullptr)();
    m_control->post([this] { teardown(); });
    m_control->drain();
    std::lock_guard guard(m_lock);
    m_receive = nullptr;
}

void CallAudioTap::rebuild(const QString &reason)
{
    {
        std::lock_guard guard(m_lock);
        m_lastRebuild = now();
        // Catches a rebuild that was queued before stop() and would otherwise reopen the stream.
        if (m_stopped)
            return;
    }
    teardown();
    try {
        build();
        raise("call_audio_rebuilt", {{"reason", reason.toStdString()}});
    } catch (const std::exception &e) {
        raise("call_audio_rebuild_failed", {{"reason", reason.toStdString()}, {"message", e.what()}});
    }
}

void CallAudioTap::requestRebuild(const QString &reason, bool resetClock)
{
    // A monitor has no clock sources to go through: every rebuild is the same.
    (void)resetClock;
    m_control->post([this, reason] { rebuild(reason); });
}

void CallAudioTap::checkWatchdog()
{
    {
        std::lock_guard guard(m_lock);
        const double t = now();
        // Both limits must be exceeded. With the last block at 10 s and the last rebuild at 9 s,
        // nothing happens until the clock passes 15 s.
        if (!m_running || t - m_lastAudio <= watchdogSilence || t - m_lastRebuild <= rebuildSpacing)
            return;
        // Taken now, so the blocks that follow before the rebuild runs ask for no other.
        m_lastRebuild = t;
    }
    requestRebuild(QStringLiteral("no_call_frames"), false);
}

bool CallAudioTap::running() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

void CallAudioTap::defaultOutputChanged()
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopped || !m_started)
            return;
    }
    const std::optional<QString> output = m_stream->currentOutput();
    // An unreadable output is not a change, and repeated notices about the same output end here.
    if (!output || output == m_output)
        return;
    m_output = output;
    if (m_outputChanged)
        m_outputChanged();
    rebuild(QStringLiteral("output_changed"));
}

} // namespace vesko
