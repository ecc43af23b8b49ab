/*
 * Lists PulseAudio sources and records from one of them into a ring buffer. One connection per
 * process, with its own main loop thread, serves the queries: a caller locks the loop, starts an
 * operation and waits until its callback has answered. A graph opens a record stream on a source;
 * callbacks on the loop thread place the audio in host time and split it by channel into the ring.
 * The stream's shared state is filled before the stream exists, and stopping detaches the
 * callbacks under the loop's lock before the ring is let go.
 */
#include "pulseaudio.h"

#include "audiocaptureerror.h"
#include "cancellation.h"
#include "capturequeue.h"
#include "logging.h"
#include "qtaudioinputgraph.h"

#include <QByteArray>
#include <QGuiApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

VESKO_LOGGING_CATEGORY(lcPulse, "AudioCapture")

namespace vesko {

namespace {

double uptime()
{
    // Monotonic, so a change of the wall clock cannot distort the measured stage durations.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

/// A Pulse error as a status the failure policy knows, with the server's error beneath.
AudioNativeError pulseError(int error, const char *what)
{
    auto underlying = std::make_shared<AudioNativeError>(QStringLiteral("PulseAudio"), error,
                                                         QString::fromUtf8(what) + QStringLiteral(": ")
                                                             + QString::fromUtf8(pa_strerror(error)));
    long status = 0;
    switch (error) {
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        status = AudioStatus::badDevice;
        break;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
        status = AudioStatus::noConnection;
        break;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
        status = AudioStatus::formatNotSupported;
        break;
    case PA_ERR_BADSTATE:
    case PA_ERR_BUSY:
        status = AudioStatus::cannotDoInCurrentContext;
        break;
    default:
        // Codes without a mapping go out as the plain PulseAudio error, keeping their number and
        // the server's text.
        return *underlying;
    }
    return AudioNativeError(AudioStatus::domain, status, QString::fromUtf8(what), underlying);
}

using MainloopLock = PulseMainloopLock;

void waitFor(pa_threaded_mainloop *loop, pa_operation *op) { pulseWaitFor(loop, op); }

// Copies every string, because the structure libpulse passes in is valid only during the callback.
PulseSourceInfo toInfo(const pa_source_info *i)
{
    PulseSourceInfo info;
    info.index = i->index;
    info.name = QString::fromUtf8(i->name);
    info.description = i->description ? QString::fromUtf8(i->description) : QString();
    info.rate = i->sample_spec.rate;
    info.channels = i->sample_spec.channels;
    info.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    auto prop = [&](const char *key) {
        const char *v = pa_proplist_gets(i->proplist, key);
        return v ? QString::fromUtf8(v) : QString();
    };
    info.transport = pulseTransport(prop(PA_PROP_DEVICE_BUS), prop(PA_PROP_DEVICE_FORM_FACTOR),
                                    prop(PA_PROP_DEVICE_CLASS), info.isMonitor);
    return info;
}

// The two vectors grow together, so maps[i] belongs to sources[i]. The loop is carried along so
// that the callback can wake the waiting thread.
struct SourceList {
    pa_threaded_mainloop *loop;
    std::vector<PulseSourceInfo> sources;
    std::vector<pa_channel_map> maps;
};

void sourceListCallback(pa_context *, const pa_source_info *i, int eol, void *userdata)
{
    auto *list = static_cast<SourceList *>(userdata);
    // eol is 0 for an entry, positive at the end of the list and negative on an error, so a failed
    // lookup by index leaves the list empty.
    if (eol == 0 && i) {
        list->sources.push_back(toInfo(i));
        list->maps.push_back(i->channel_map);
    }
    // Signalled for entries as well as for the end. The waiter checks the operation's state again
    // after each wake-up, so an early one costs just another round.
    pa_threaded_mainloop_signal(list->loop, 0);
}

} // namespace

PulseMainloopLock::PulseMainloopLock(pa_threaded_mainloop *loop)
    : m_loop(loop)
{
    pa_threaded_mainloop_lock(m_loop);
}

PulseMainloopLock::~PulseMainloopLock() { pa_threaded_mainloop_unlock(m_loop); }

// The caller holds the loop's lock and is not on the loop's thread; waiting gives the lock up so
// callbacks can run. Takes over the reference to op. A null op, as libpulse returns when a request
// cannot be sent, ends the wait at once, leaving the caller's result empty.
void pulseWaitFor(pa_threaded_mainloop *loop, pa_operation *op)
{
    if (!op)
        return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// Bounded variant with the same locking rule. True means the operation is no longer running, not
// that it succeeded; false means it was not sent or ran out of time.
bool pulseWaitFor(pa_threaded_mainloop *loop, pa_operation *op, std::chrono::milliseconds limit)
{
    if (!op)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Without the cancel, a late answer would call back with userdata that points into the
            // caller's finished stack frame.
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return false;
        }
        // libpulse has no timed wait: the lock is let go in short steps instead.
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pa_threaded_mainloop_lock(loop);
    }
    pa_operation_unref(op);
    return true;
}

std::uint32_t pulseTransport(const QString &bus, const QString &formFactor, const QString &deviceClass, bool isMonitor)
{
    // The order of the tests decides: the monitor of a USB card is virtual although its bus is
    // usb, and a USB device with an internal form factor is still USB.
    if (isMonitor)
        return AudioTransport::virtualDevice;
    if (bus == QLatin1String("bluetooth"))
        return AudioTransport::bluetooth;
    if (bus == QLatin1String("usb"))
        return AudioTransport::usb;
    if (bus == QLatin1String("firewire"))
        return AudioTransport::fireWire;
    if (formFactor == QLatin1String("internal"))
        return AudioTransport::builtIn;
    if (bus == QLatin1String("pci") || bus == QLatin1String("isa") || bus == QLatin1String("platform"))
        return AudioTransport::builtIn; // a card on the mainboard
    // The empty bus is tested after the form factor, so an internal microphone that reports no bus
    // stays built in. What remains unknown has a bus name not listed here, and makeGraph hands
    // such sources to Qt.
    if (deviceClass == QLatin1String("abstract") || deviceClass == QLatin1String("filter") || bus.isEmpty())
        return AudioTransport::virtualDevice; // null sinks, test sources, loopbacks
    return AudioTransport::unknown;
}

// ---- context ---------------------------------------------------------------------------

PulseContext &PulseContext::shared()
{
    // Allocated and not freed, so the loop thread is not torn down during static destruction while
    // other code may still use it.
    static PulseContext *context = new PulseContext(); // lives for the process
    return *context;
}

PulseContext::PulseContext()
{
    // Starts the loop thread without a connection; ensureConnected() makes that on first use and
    // again after a loss.
    m_mainloop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(m_mainloop, "vesko-pulse");
    pa_threaded_mainloop_start(m_mainloop);
}

PulseContext::~PulseContext()
{
    // Stopping joins the loop thread, so no callback can run once the context is released. It must
    // be called without the loop's lock.
    pa_threaded_mainloop_stop(m_mainloop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

int PulseContext::lastError()
{
    MainloopLock lock(m_mainloop);
    return m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
}

namespace {
void subscribeCallback(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *userdata)
{
    // The kind of event and its index are ignored: a notification only says that something changed
    // and observers have to read again.
    static_cast<PulseContext *>(userdata)->notifyObservers();
}
} // namespace

void PulseContext::notifyObservers()
{
    // Copied so that handlers run without m_observerLock and may add or remove observers. They run
    // on the loop thread, where waiting for a server answer is impossible, so a handler has to
    // pass such work to another thread.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard guard(m_observerLock);
        for (auto &o : m_observers)
            handlers.push_back(o.second);
    }
    for (auto &h : handlers)
        h();
}

bool PulseContext::ensureConnected()
{
    // Waiting below releases the loop's lock, so that lock alone would let two threads build a
    // context at once. The second caller waits here and then finds the connection ready.
    std::lock_guard connect(m_connectLock);
    MainloopLock lock(m_mainloop);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    // A context that has failed or ended cannot be connected again, so it is replaced by a new
    // one.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vesko");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.orvantelisoft.vesko");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), "Vesko", props);
    pa_proplist_free(props);
    if (!m_context)
        return false;
    // Installed before the connect call, so no state change goes by unseen.
    pa_context_set_state_callback(
        m_context,
        [](pa_context *c, void *userdata) {
            auto *self = static_cast<PulseContext *>(userdata);
            const auto state = pa_context_get_state(c);
            pa_threaded_mainloop_signal(self->m_mainloop, 0);
            if (state == PA_CONTEXT_READY) {
                self->m_established = true;
                return;
            }
            // Losing the server changes the inputs; an attempt that never connected does not.
            // Observers re-read the inventory, which tries again: reporting failed attempts
            // would go round without end while no server answers.
            if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->m_established) {
                self->m_established = false;
                self->notifyObservers();
            }
        },
        this);
    // A null server name means the user's configured default. NOAUTOSPAWN keeps a mere query from
    // launching a server.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    // The state is read before each wait and under the lock, so a change that has already happened
    // is not slept through.
    for (;;) {
        const auto state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(m_mainloop);
    }
    // Subscriptions belong to the context, so every new connection has to set them up again.
    pa_context_set_subscribe_callback(m_context, &subscribeCallback, this);
    // The reply is not awaited; releasing the reference does not cancel the request.
    if (pa_operation *op = pa_context_subscribe(
            m_context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(op);
    return true;
}

std::vector<PulseSourceInfo> PulseContext::sources()
{
    if (!ensureConnected())
        return {};
    MainloopLock lock(m_mainloop);
    // The callback writes into this local, which is sound because waitFor returns only after the
    // operation has ended.
    SourceList list{m_mainloop, {}, {}};
    waitFor(m_mainloop, pa_context_get_source_info_list(m_context, &sourceListCallback, &list));
    return list.sources;
}

// An empty optional means no answer in time or no connection, while an empty list is a real answer
// with no sources. The limit covers the query, not the connecting before it.
std::optional<std::vector<PulseSourceInfo>> PulseContext::sources(std::chrono::milliseconds limit)
{
    if (!ensureConnected())
        return std::nullopt;
    MainloopLock lock(m_mainloop);
    SourceList list{m_mainloop, {}, {}};
    if (!pulseWaitFor(m_mainloop, pa_context_get_source_info_list(m_context, &sourceListCallback, &list), limit))
        return std::nullopt;
    return list.sources;
}

std::optional<PulseSourceInfo> PulseContext::source(std::uint32_t index)
{
    if (!ensureConnected())
        return std::nullopt;
    MainloopLock lock(m_mainloop);
    SourceList list{m_mainloop, {}, {}};
    waitFor(m_mainloop, pa_context_get_source_info_by_index(m_context, index, &sourceListCallback, &list));
    if (list.sources.empty())
        return std::nullopt;
    // An index names one source at most, so the first entry is the answer.
    return list.sources.front();
}

std::optional<QString> PulseContext::defaultDeviceName(PulseDirection direction)
{
    if (!ensureConnected())
        return std::nullopt;
    MainloopLock lock(m_mainloop);
    struct Data {
        pa_threaded_mainloop *loop;
        PulseDirection direction;
        std::optional<QString> name;
    } data{m_mainloop, direction, std::nullopt};
    waitFor(m_mainloop, pa_context_get_server_info(
                            m_context,
                            [](pa_context *, const pa_server_info *i, void *userdata) {
                                auto *d = static_cast<Data *>(userdata);
                                // A failed request passes a null i, and the server may have no
                                // default; in both cases the name stays empty.
                                const char *name = !i ? nullptr
                                    : d->direction == PulseDirection::source ? i->default_source_name
                                                                             : i->default_sink_name;
                                if (name)
                                    d->name = QString::fromUtf8(name);
                                pa_threaded_mainloop_signal(d->loop, 0);
                            },
                            &data));
    return data.name;
}

std::uint64_t PulseContext::addObserver(std::function<void()> handler)
{
    // Connecting first sets up the subscription that drives the handlers. The result is ignored: a
    // handler registered without a server is kept and gets notifications once a later call
    // connects.
    ensureConnected();
    std::lock_guard guard(m_observerLock);
    const auto id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(handler));
    return id;
}

void PulseContext::removeObserver(std::uint64_t id)
{
    // Handlers run on the main loop thread with its lock held: erased under that lock, none is
    // running any more or will run, so its owner may go once this returns. (The lock is
    // recursive, and the loop's own thread holds it already.)
    const bool inLoop = pa_threaded_mainloop_in_thread(m_mainloop);
    if (!inLoop)
        pa_threaded_mainloop_lock(m_mainloop);
    {
        std::lock_guard guard(m_observerLock);
        std::erase_if(m_observers, [id](const auto &o) { return o.first == id; });
    }
    if (!inLoop)
        pa_threaded_mainloop_unlock(m_mainloop);
}

std::vector<AudioInputDevice> pulseInputDevices()
{
    PulseContext &pulse = PulseContext::shared();
    const std::vector<PulseSourceInfo> sources = pulse.sources();
    return pulseInputDevices(sources, pulse.defaultDeviceName(PulseDirection::source));
}

std::optional<AudioDeviceID> pulseDefaultInput()
{
    PulseContext &pulse = PulseContext::shared();
    const std::optional<QString> name = pulse.defaultDeviceName(PulseDirection::source);
    if (!name)
        return std::nullopt;
    return pulseDefaultInput(pulse.sources(), name);
}

std::optional<AudioDeviceID> pulseDefaultInput(const std::vector<PulseSourceInfo> &sources,
                                               const std::optional<QString> &defaultSourceName)
{
    if (!defaultSourceName)
        return std::nullopt;
    // The server reports its default by name while devices are identified by index, hence the
    // lookup. A default that is missing from the list gives an empty result.
    for (const auto &s : sources) {
        if (s.name == *defaultSourceName)
            return s.index;
    }
    return std::nullopt;
}

std::vector<AudioInputDevice> pulseInputDevices(const std::vector<PulseSourceInfo> &sources,
                                                const std::optional<QString> &defaultSourceName)
{
    std::vector<AudioInputDevice> devices;
    for (const auto &s : sources) {
        if (s.name.isEmpty() || s.channels < 1)
            continue;
        // The monitor of an output is offered only if the user made it the default input. Without
        // a known default name all monitors are left out.
        if (s.isMonitor && s.name != defaultSourceName)
            continue;
        devices.push_back(AudioInputDevice::make(s.index, s.name, s.description, s.transport));
    }
    return devices;
}

// ---- record stream graph -------------------------------------------------------------------

struct PulseInputGraph::StreamState {
    pa_threaded_mainloop *loop = nullptr;
    pa_stream *stream = nullptr;
    // Borrowed from the graph's m_context, which has to outlive the read callback.
    AudioInputRing *ring = nullptr;
    std::uint32_t channels = 0;
    // Most frames passed to the ring in one render call; readCallback splits larger fragments.
    std::uint32_t capacity = 0;
    const float *current = nullptr; // the fragment being rendered, main loop thread only
    // Where the stream's frames lie in time: frame k was captured at anchorHostTime + k /
    // rate. The server's timing places frame 0 (its source's own latency, and for a monitor
    // the sink's, counted in), so audio a source still held when the stream opened lies
    // before it, and audio that arrives late lies where it was said. Without timing the
    // anchor is the moment the stream connected. Main loop thread only.
    std::uint64_t anchorHostTime = 0;
    std::uint64_t framesDelivered = 0;
    double rate = 0;
    bool timed = false;    // the anchor comes from the server's timing
    bool anchored = false; // frames may be stamped (timing known, or given up on)
    // Atomic because the graph's deliveredUntil() reads it without the loop's lock.
    std::atomic<std::uint64_t> deliveredUntil{0};

    // Computed from the total frame count, so rounding does not add up over blocks: 72000 frames
    // at 48000 Hz are 1.5 seconds. The rate must be above zero.
    std::uint64_t positionNanos(std::uint64_t frames) const { return static_cast<std::uint64_t>(frames * 1e9 / rate); }

    /// Host time of the next `frames` frames. Without the server's timing the stream's clock
    /// is moved up when it has fallen behind real time (a stall or a suspended source).
    std::uint64_t stampFor(std::uint32_t frames)
    {
        auto at = anchorHostTime + positionNanos(framesDelivered);
        if (!timed) {
            const std::uint64_t now = AudioInputHostTimeNow();
            const auto duration = positionNanos(frames);
            // A block that would end more than half a second ago is shifted to end now, and the
            // anchor moves with it so that later blocks follow on. One that is 300 ms late keeps
            // its place.
            if (at + duration + 500000000ull < now) {
                anchorHostTime = now - duration - positionNanos(framesDelivered);
                at = now - duration;
            }
        }
        framesDelivered += frames;
        // Holds the end of the block, not its start. Relaxed order is enough, as the value
        // announces no other data.
        deliveredUntil.store(at + positionNanos(frames), std::memory_order_relaxed);
        return at;
    }

    /// Takes the anchor from the stream's latest timing report.
    void updateAnchor()
    {
        const pa_timing_info *timing = stream ? pa_stream_get_timing_info(stream) : nullptr;
        // An unusable report leaves the earlier anchor in force, be it the moment of connecting or
        // a previous report.
        if (!timing || timing->write_index_corrupt || timing->write_index < 0 || !(rate > 0) || channels == 0)
            return;
        // The host and wall clocks are read back to back, because their difference carries the
        // report's wall-clock time over to the host clock. A report stamped 10 ms before wallNow
        // lands 10 ms before now.
        const std::uint64_t now = AudioInputHostTimeNow();
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        const std::int64_t wallNow = std::int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec;
        const std::int64_t reported
            = std::int64_t(timing->timestamp.tv_sec) * 1000000000 + std::int64_t(timing->timestamp.tv_usec) * 1000;
        // The report's own moment on the host clock; a wall clock that jumped meanwhile
        // leaves the moment it arrived.
        std::int64_t at = std::int64_t(now) + (reported - wallNow);
        if (at > std::int64_t(now) || std::int64_t(now) - at > 2000000000)
            at = std::int64_t(now);
        // The write index counts bytes, at 4 per float sample: with two channels 384000 bytes are
        // 48000 frames.
        const double written = double(timing->write_index) / (4.0 * channels);
        // Goes back from the report to frame 0. With 20 ms of source latency and 48000 frames
        // written at 48000 Hz, the anchor lies 1.02 seconds before the report.
        const std::int64_t anchor = at - std::int64_t(timing->source_usec) * 1000 + std::int64_t(timing->sink_usec) * 1000
            - std::int64_t(written * 1e9 / rate);
        // A negative value would wrap into a huge time in the unsigned anchor.
        if (anchor <= 0)
            return;
        // Runs again for later reports, so the anchor can shift during a recording and the stamps
        // of two neighbouring blocks need not join exactly.
        anchorHostTime = std::uint64_t(anchor);
        timed = true;
    }

    std::atomic<bool> failed{false};
    std::mutex handlerLock;
    std::function<void()> handler;

    void callHandler()
    {
        // Copied under the lock and called outside it, so the handler may itself call
        // observeDevice(), which takes the same lock.
        std::function<void()> h;
        {
            std::lock_guard guard(handlerLock);
            h = handler;
        }
        if (h)
            h();
    }
};

namespace {

/// Render source of the ring: splits the interleaved fragment into one buffer per channel.
std::int32_t renderFragment(void *source, std::uint32_t frames, AudioInputBufferList *list)
{
    auto *state = static_cast<PulseInputGraph::StreamState *>(source);
    const float *in = state->current;
    const std::uint32_t channels = state->channels;
    // The ring is created with the stream's channel count, which keeps c inside a frame. In
    // stereo, frame 3 of channel 1 is in[7].
    for (std::uint32_t c = 0; c < list->bufferCount; ++c) {
        float *out = static_cast<float *>(list->buffers[c].data);
        for (std::uint32_t j = 0; j < frames; ++j)
            out[j] = in[static_cast<std::size_t>(j) * channels + c];
    }
    return 0;
}

// Runs on the main loop thread: no allocation, no lock beyond the server's own.
void readCallback(pa_stream *stream, size_t, void *userdata)
{
    auto *state = static_cast<PulseInputGraph::StreamState *>(userdata);
    // Until the stream's first timing report is in, its audio waits in the stream's buffer:
    // stamped before, a source's old audio would pass for new.
    if (!state->anchored)
        return;
    // Drains everything that is queued, since the first call may find all the audio that gathered
    // while the timing report was awaited.
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            if (state->ring)
                AudioInputRingRecordStatus(state->ring, static_cast<std::int32_t>(AudioStatus::cannotDoInCurrentContext));
            return;
        }
        // No bytes means the buffer is empty; in that case libpulse does not allow a drop.
        if (bytes == 0)
            return;
        if (state->ring && state->channels > 0) {
            // For example, 3840 bytes in stereo are 480 frames, or 10 ms at 48000 Hz.
            std::uint32_t frames = static_cast<std::uint32_t>(bytes / (4u * state->channels));
            if (!data) {
                // Null data with a byte count is a gap in the recording. Nothing is rendered for
                // it, yet it still has to be dropped below.
                state->stampFor(frames); // a hole keeps the stream's clock running
                frames = 0;
            }
            const float *p = static_cast<const float *>(data);
            while (frames > 0) {
                // With a capacity of 16384, a fragment of 20000 frames goes in as 16384 and then
                // 3616, each part with its own time.
                const std::uint32_t n = std::min(frames, state->capacity);
                state->current = p;
                AudioInputRingRenderInput(state->ring, n, state->stampFor(n));
                p += static_cast<std::size_t>(n) * state->channels;
                frames -= n;
            }
        }
        // The fragment's memory belongs to the stream and ends with this call, so the drop comes
        // after the last render.
        pa_stream_drop(stream);
    }
}

void latencyCallback(pa_stream *, void *userdata) { static_cast<PulseInputGraph::StreamState *>(userdata)->updateAnchor(); }

/// The stream's first timing report: the anchor, then the audio that waited for it.
void firstTimingCallback(pa_stream *stream, int, void *userdata)
{
    auto *state = static_cast<PulseInputGraph::StreamState *>(userdata);
    state->updateAnchor();
    // Set even if the report was unusable: the audio is then stamped from the moment of connecting
    // instead of waiting on.
    state->anchored = true;
    pa_threaded_mainloop_signal(state->loop, 0);
    // Called directly, as the server need not announce again the audio that is already queued.
    readCallback(stream, 0, userdata);
}

void streamStateCallback(pa_stream *stream, void *userdata)
{
    auto *state = static_cast<PulseInputGraph::StreamState *>(userdata);
    const auto s = pa_stream_get_state(stream);
    pa_threaded_mainloop_signal(state->loop, 0);
    if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) {
        // The exchange lets a stream report its failure once, even when several final states
        // follow; start() arms it again.
        if (!state->failed.exchange(true))
            state->callHandler();
    }
}

} // namespace

PulseInputGraph::PulseInputGraph(AudioDeviceID deviceID, GraphMetrics metrics)
    : m_deviceID(deviceID)
    , m_metrics(std::move(metrics))
{
    auto &pulse = PulseContext::shared();
    double start = uptime();
    const bool connected = pulse.ensureConnected();
    report("pulse-connect", start);
    if (!connected)
        throw pulseError(PA_ERR_CONNECTIONREFUSED, "connect");
    start = uptime();
    const auto info = pulse.source(deviceID);
    report("pulse-source-info", start);
    if (!info)
        throw pulseError(PA_ERR_NOENTITY, "source");
    // Written as a negation so that a rate that is not a number is refused too.
    if (!(info->rate > 0) || info->channels < 1 || info->channels > 16) {
        m_usable = false;
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    }
    m_sourceName = info->name;
    m_clientFormat = AudioStreamFormat{info->rate, info->channels};
    m_state = std::make_shared<StreamState>();
    m_state->loop = pulse.mainloop();
    // Weak, so the registered observer does not keep the stream state alive after the graph.
    std::weak_ptr<StreamState> weakState = m_state;
    const std::uint32_t index = deviceID;
    // Any source or server change may concern this device; the worker re-validates.
    m_observer = pulse.addObserver([weakState, index] {
        (void)index;
        if (auto state = weakState.lock())
            state->callHandler();
    });
}

PulseInputGraph::~PulseInputGraph() { invalidate(); }

void PulseInputGraph::report(const char *stage, double startSeconds)
{
    if (m_metrics)
        m_metrics(QString::fromLatin1(stage), (uptime() - startSeconds) * 1000.0);
}

AudioDeviceID PulseInputGraph::currentDeviceID()
{
    if (!m_usable)
        throw AudioCaptureError(AudioCaptureError::noInputDevice);
    const auto info = PulseContext::shared().source(m_deviceID);
    // Indexes are handed out by the running server, so after a restart the same number may belong
    // to another source. The name is compared to catch that.
    if (!info || info->name != m_sourceName)
        throw pulseError(PA_ERR_NOENTITY, "current device");
    return m_deviceID;
}

AudioStreamFormat PulseInputGraph::outputFormat()
{
    if (!m_usable || !m_clientFormat)
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    return *m_clientFormat;
}

AudioGraphFormatFacts PulseInputGraph::formatSnapshot()
{
    AudioGraphFormatFacts facts;
    // Input values are the source's present format and output values the one remembered by the
    // graph, so a difference shows that the source has changed. A vanished source leaves the input
    // fields at their defaults.
    if (const auto info = PulseContext::shared().source(m_deviceID)) {
        facts.inputRate = info->rate;
        facts.inputChannels = info->channels;
    }
    if (m_clientFormat) {
        facts.outputRate = m_clientFormat->sampleRate;
        facts.outputChannels = m_clientFormat->channelCount;
    }
    return facts;
}

bool PulseInputGraph::isHealthy()
{
    // A failure flag counts only while recording; after stop() it says nothing about the source.
    if (!m_clientFormat || (m_state && m_running && m_state->failed.load()))
        return false;
    const auto info = PulseContext::shared().source(m_deviceID);
    if (!info || info->name != m_sourceName)
        return false;
    return std::abs(info->rate - m_clientFormat->sampleRate) <= 1.0 && info->channels == m_clientFormat->channelCount;
}

void PulseInputGraph::observeDevice(std::function<void()> handler)
{
    if (!m_state)
        return;
    std::lock_guard guard(m_state->handlerLock);
    // An invalidated graph accepts no handler: whatever is passed, the stored one is cleared.
    m_state->handler = m_usable ? std::move(handler) : nullptr;
}

std::shared_ptr<SharedAudioInputRing> PulseInputGraph::start(std::uint32_t initialChannel,
                                                             std::function<bool()> isCurrent)
{
    // Asked again after the source query and after the stream is open, since both can block while
    // a newer start replaces this one.
    if (!m_usable || !isCurrent())
        throw CancelledError();
    if (!m_clientFormat)
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    const AudioStreamFormat remembered = *m_clientFormat;
    // Closes an earlier stream first. False means the graph has been invalidated, not that closing
    // failed.
    if (!stop())
        throw AudioCaptureError(AudioCaptureError::deviceSelectionFailed);
    auto &pulse = PulseContext::shared();
    double t = uptime();
    const auto info = pulse.source(m_deviceID);
    report("pulse-source-info", t);
    if (!info || info->name != m_sourceName)
        throw pulseError(PA_ERR_NOENTITY, "source");
    if (info->rate != remembered.sampleRate || info->channels != remembered.channelCount) {
        // Remember the new format so the next start on a fresh configuration can succeed.
        m_clientFormat = AudioStreamFormat{info->rate, info->channels};
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    }
    if (!isCurrent())
        throw CancelledError();

    // About 341 ms at 48000 Hz. It sizes the ring and also limits a single render call.
    constexpr std::uint32_t capacity = 16384;
    auto ring = SharedAudioInputRing::create(remembered.channelCount, capacity, initialChannel);
    if (!ring)
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    // These fields are written without the loop's lock: stop() has removed the old stream and the
    // new one does not exist yet, so no stream callback can read them.
    m_state->ring = ring->pointer();
    m_state->channels = remembered.channelCount;
    m_state->capacity = capacity;
    m_state->failed = false;
    // Without the server's timing the stream's clock starts when it is connected.
    m_state->anchorHostTime = AudioInputHostTimeNow();
    m_state->framesDelivered = 0;
    m_state->deliveredUntil = 0;
    m_state->rate = remembered.sampleRate;
    m_state->timed = false;
    m_state->anchored = false;
    AudioInputRingSetRenderSource(ring->pointer(), &renderFragment, m_state.get(), remembered.channelCount,
                                  remembered.sampleRate);
    // Keeps the ring alive for the raw pointer in the stream state until stop() has detached the
    // callbacks.
    m_context = ring;

    t = uptime();
    {
        MainloopLock lock(pulse.mainloop());
        // The server converts to 32-bit float, the sample type renderFragment reads.
        pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(remembered.sampleRate),
                            static_cast<std::uint8_t>(remembered.channelCount)};
        // The source's own channel map: no remixing by the server.
        SourceList list{pulse.mainloop(), {}, {}};
        waitFor(pulse.mainloop(),
                pa_context_get_source_info_by_index(pulse.context(), m_deviceID, &sourceListCallback, &list));
        // The source may have vanished since the first query, which did not return its channel
        // map.
        if (list.maps.empty())
            throw pulseError(PA_ERR_NOENTITY, "channel map");
        pa_channel_map map = list.maps.front();
        pa_stream *stream = pa_stream_new(pulse.context(), "Vesko dictation", &sampleFormat, &map);
        if (!stream)
            throw pulseError(pa_context_errno(pulse.context()), "stream-create");
        // Stored at once, so that if a step below throws, the next stop() or the destructor still
        // releases the stream.
        m_state->stream = stream;
        // The callbacks are in place before connecting, so neither an early state change nor the
        // first audio is missed.
        pa_stream_set_state_callback(stream, &streamStateCallback, m_state.get());
        pa_stream_set_read_callback(stream, &readCallback, m_state.get());
        pa_stream_set_latency_update_callback(stream, &latencyCallback, m_state.get());
        pa_buffer_attr attr{};
        // The value -1 leaves a field to the server. For recording, the fragment size is what sets
        // the pace: 10 ms is 3840 bytes for stereo at 48000 Hz.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &sampleFormat));
        // ADJUST_LATENCY lets the server tune the source towards the small fragment, DONT_MOVE
        // keeps the stream from being moved to another microphone, and AUTO_TIMING_UPDATE brings
        // the regular reports behind latencyCallback.
        const auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE);
        const QByteArray name = m_sourceName.toUtf8();
        if (pa_stream_connect_record(stream, name.constData(), &attr, flags) < 0)
            throw pulseError(pa_context_errno(pulse.context()), "stream-connect");
        for (;;) {
            const auto s = pa_stream_get_state(stream);
            if (s == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(s))
                throw pulseError(pa_context_errno(pulse.context()), "stream-connect");
            pa_threaded_mainloop_wait(pulse.mainloop());
        }
        report("pulse-stream-connect", t);
        // The first timing report places the stream's frames in time; its audio waits for it.
        t = uptime();
        if (pa_operation *op = pa_stream_update_timing_info(stream, &firstTimingCallback, m_state.get())) {
            // Also ends if the operation finishes without its callback, for instance when the
            // connection is lost.
            while (!m_state->anchored && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(pulse.mainloop());
            pa_operation_unref(op);
        }
        // No report came: the anchor stays at the moment of connecting, and the audio held back so
        // far is read now.
        if (!m_state->anchored) {
            m_state->anchored = true;
            readCallback(stream, 0, m_state.get());
        }
        report("pulse-stream-timing", t);
    }
    if (!isCurrent())
        throw CancelledError();
    // Set last, so until the start has fully succeeded deliveredUntil() gives nothing.
    m_running = true;
    return ring;
}

bool PulseInputGraph::stop()
{
    if (!m_state)
        return false;
    if (m_context)
        AudioInputRingDeactivate(m_context->pointer());
    if (m_state->stream) {
        // With the lock held no callback is in progress, and afterwards none can reach the ring.
        MainloopLock lock(m_state->loop);
        // Detached before the disconnect, whose state change would otherwise be reported to the
        // handler as a failure of the stream.
        pa_stream_set_read_callback(m_state->stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_state->stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(m_state->stream, nullptr, nullptr);
        pa_stream_disconnect(m_state->stream);
        pa_stream_unref(m_state->stream);
        m_state->stream = nullptr;
        m_state->ring = nullptr;
    }
    m_running = false;
    m_context.reset();
    // Tells whether the graph can still be started, so stopping an idle graph that is valid also
    // returns true.
    return m_usable;
}

std::optional<std::uint64_t> PulseInputGraph::deliveredUntil() const
{
    if (!m_state || !m_running)
        return std::nullopt;
    return m_state->deliveredUntil.load(std::memory_order_relaxed);
}

void PulseInputGraph::invalidate()
{
    // The handler goes first, so closing the stream and late server events no longer notify the
    // owner.
    observeDevice(nullptr);
    stop();
    if (m_observer) {
        PulseContext::shared().removeObserver(m_observer);
        // Zero marks the observer as removed, which lets the destructor run this again after an
        // explicit call.
        m_observer = 0;
    }
    m_usable = false;
}

// ---- live environment ------------------------------------------------------------------------

namespace {
std::optional<PulseSourceInfo> findSource(AudioDeviceID id) { return PulseContext::shared().source(id); }
} // namespace

AudioInputEnvironment AudioInputEnvironment::live()
{
    AudioInputEnvironment env;
    env.devices = [] { return pulseInputDevices(); };
    env.defaultDevice = [] { return pulseDefaultInput(); };
    env.nominalRate = [](AudioDeviceID id) -> std::optional<double> {
        const auto s = findSource(id);
        if (!s || !(s->rate > 0) || !std::isfinite(s->rate))
            return std::nullopt;
        return s->rate;
    };
    env.transport = [](AudioDeviceID id) -> std::optional<std::uint32_t> {
        const auto s = findSource(id);
        if (!s)
            return std::nullopt;
        return s->transport;
    };
    env.makeGraph = [](AudioDeviceID id, CaptureQueue &, GraphMetrics metrics) -> std::shared_ptr<AudioInputGraph> {
        const auto s = findSource(id);
        if (!s)
            throw pulseError(PA_ERR_NOENTITY, "transport");
        // PulseAudio sources of a known kind, physical or virtual, record through the server's
        // record stream with their own channel map; sources of unknown kind go through Qt's
        // audio source.
        if (s->transport == AudioTransport::unknown)
            return std::make_shared<QtAudioInputGraph>(id, s->name, std::move(metrics));
        return std::make_shared<PulseInputGraph>(id, std::move(metrics));
    };
    // A laptop that shows its picture on external displays alone is treated like one with a closed
    // lid.
    env.lidClosed = [] { return isLidClosed() || onlyExternalDisplaysActive(); };
    env.observeSystem = [](std::function<void()> handler) -> std::function<void()> {
        // The returned function ends the observation. When called off the loop thread it waits for
        // a handler in progress, so the caller must not hold a lock which that handler needs.
        const auto id = PulseContext::shared().addObserver(std::move(handler));
        return [id] { PulseContext::shared().removeObserver(id); };
    };
    return env;
}

} // namespace vesko
