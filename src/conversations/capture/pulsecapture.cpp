/*
 * Records the microphone and the default output's monitor through PulseAudio, and answers
 * questions about devices and about who else is recording. Both recorders wrap the same record
 * stream, which delivers float samples on the main loop thread and reports at most once that it
 * was moved, suspended or lost. Server queries follow one pattern: connect, take the main loop's
 * lock, start an operation whose callback copies the answer into a local struct, and wait for it.
 * Streams are opened and closed under that same lock. The functions at the end classify sinks,
 * recording streams and transports from plain values, without asking the server.
 */
#include "pulsecapture.h"

#include <audio/pulseaudio.h>
#include <conversations/records/conversationerror.h>

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <unistd.h>


namespace vesko {

namespace {

QString prop(const pa_proplist *list, const char *key)
{
    // A missing list and a missing key both give an empty string, so callers test with isEmpty()
    // only.
    const char *v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// A copy of what the server says about one sink, usable after the query's callback has returned.
// Empty strings mean that the server gave no value.
struct SinkFacts {
    QString name;
    QString description;
    QString monitor;
    QString bus;
    QString formFactor;
    QString activePort;
    bool portIsHeadphones = false;
    double rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t transport = AudioTransport::unknown;
};

// Asks the server for one sink by name and waits for the answer. Gives nothing without a
// connection or when no sink has that name. Must not run on the main loop thread, which has to
// stay free to deliver the answer.
std::optional<SinkFacts> sinkFacts(PulseContext &pulse, const QString &name)
{
    if (!pulse.ensureConnected())
        return std::nullopt;
    PulseMainloopLock lock(pulse.mainloop());
    struct Data {
        pa_threaded_mainloop *loop;
        std::optional<SinkFacts> facts;
    } data{pulse.mainloop(), std::nullopt};
    // Kept in a variable so that the pointer handed to the server call stays valid.
    const QByteArray native = name.toUtf8();
    pulseWaitFor(pulse.mainloop(),
                 pa_context_get_sink_info_by_name(
                     pulse.context(), native.constData(),
                     [](pa_context *, const pa_sink_info *i, int eol, void *userdata) {
                         auto *d = static_cast<Data *>(userdata);
                         // The callback runs once with the sink and once more with a nonzero `eol`
                         // to end the list. PulseAudio owns the info struct only for the length of
                         // the call, hence the deep copies.
                         if (eol == 0 && i) {
                             SinkFacts f;
                             f.name = QString::fromUtf8(i->name);
                             f.description = i->description ? QString::fromUtf8(i->description) : f.name;
                             f.monitor = i->monitor_source_name ? QString::fromUtf8(i->monitor_source_name) : QString();
                             f.bus = prop(i->proplist, PA_PROP_DEVICE_BUS);
                             f.formFactor = prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
                             if (i->active_port) {
                                 f.activePort = QString::fromUtf8(i->active_port->name);
                                 f.portIsHeadphones = i->active_port->type == PA_DEVICE_PORT_TYPE_HEADPHONES
                                     || i->active_port->type == PA_DEVICE_PORT_TYPE_HEADSET;
                             }
                             f.rate = i->sample_spec.rate;
                             f.channels = i->sample_spec.channels;
                             f.transport = pulseTransport(f.bus, f.formFactor, prop(i->proplist, PA_PROP_DEVICE_CLASS), false);
                             d->facts = f;
                         }
                         pa_threaded_mainloop_signal(d->loop, 0);
                     },
                     &data));
    return data.facts;
}

std::optional<SinkFacts> defaultSink(PulseContext &pulse)
{
    // The name is resolved first and the facts are fetched by that name, so a sink that vanishes
    // in between gives nothing rather than the facts of another one.
    const auto name = pulse.defaultDeviceName(PulseDirection::sink);
    if (!name)
        return std::nullopt;
    return sinkFacts(pulse, *name);
}

[[noreturn]] void callAudioFailure(const char *message, int error)
{
    // The PulseAudio error code goes in parentheses after the text; PA_ERR_NOENTITY, for example,
    // ends the message with "(5)".
    throw conversationError(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(message)).arg(error));
}

/// A record stream; its callbacks run on the main loop thread.
struct RecordStream {
    pa_threaded_mainloop *loop = nullptr;
    pa_stream *stream = nullptr;
    std::uint32_t channels = 1;
    double rate = 0;
    // Upper bound of frames per `deliver` call. The microphone keeps this default; the call
    // monitor raises it so that a fragment is not split.
    std::uint32_t maxFrames = 4096;
    std::function<void(const float *, std::uint32_t frames)> deliver;
    std::function<void()> changed;
    // Set by the first report and never cleared: a restart makes a new RecordStream, and with it a
    // fresh flag.
    std::atomic<bool> reported{false};

    void reportChange()
    {
        // A move is often followed by other events of the same stream; the exchange lets just the
        // first one through. `changed` runs on the main loop thread inside this object's own
        // callback, so it must hand the restart to another thread: closing the stream from here
        // would free the object while it is still in use.
        if (!reported.exchange(true) && changed)
            changed();
    }

    static void read(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<RecordStream *>(userdata);
        // Empties everything the server has queued, since one callback may stand for several
        // fragments.
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0)
                return;
            // Zero bytes means that the buffer is empty, and then there is nothing to drop.
            if (bytes == 0)
                return;
            // A hole in the recording arrives as a byte count without data. It is not delivered,
            // but it is still dropped below, because the read position would not move on
            // otherwise.
            if (data && self->deliver) {
                const auto *p = static_cast<const float *>(data);
                auto frames = static_cast<std::uint32_t>(bytes / (sizeof(float) * self->channels));
                while (frames > 0) {
                    // With the limit at 4096, a fragment of 10,000 frames is delivered as 4096,
                    // 4096 and 1808. The pointer advances by frames times channels because the
                    // samples are interleaved.
                    const std::uint32_t n = std::min(frames, self->maxFrames);
                    self->deliver(p, n);
                    p += static_cast<std::size_t>(n) * self->channels;
                    frames -= n;
                }
            }
            pa_stream_drop(s);
        }
    }

    static void state(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<RecordStream *>(userdata);
        // Wakes connect(), which sleeps until the stream is ready or has failed.
        pa_threaded_mainloop_signal(self->loop, 0);
        const auto st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            self->reportChange();
    }

    static void moved(pa_stream *, void *userdata) { static_cast<RecordStream *>(userdata)->reportChange(); }

    static void suspended(pa_stream *s, void *userdata)
    {
        // The server calls this on suspension and on resumption alike; only the former is
        // reported.
        if (pa_stream_is_suspended(s) == 1)
            static_cast<RecordStream *>(userdata)->reportChange();
    }

    /// Connects; with `mapFrom` the server's own channel map of that source is kept. Returns
    /// the pa error on failure (0 on success).
    int connect(PulseContext &pulse, const QByteArray &sourceName, const pa_sample_spec &format, const pa_channel_map *map,
                std::uint32_t fragmentFrames, pa_stream_flags_t flags, const char *title)
    {
        // The caller holds the main loop's lock. After an error `stream` may still be set, so the
        // caller must call disconnect() before it lets go of the lock and of this object.
        loop = pulse.mainloop();
        stream = pa_stream_new(pulse.context(), title, &format, map);
        if (!stream)
            return pa_context_errno(pulse.context());
        // The callbacks are attached before connecting so that no state change is missed.
        pa_stream_set_state_callback(stream, &RecordStream::state, this);
        pa_stream_set_read_callback(stream, &RecordStream::read, this);
        pa_stream_set_moved_callback(stream, &RecordStream::moved, this);
        pa_stream_set_suspended_callback(stream, &RecordStream::suspended, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        // The fragment size is in bytes: 4096 frames of stereo float are 4096 × 8 = 32,768, and
        // 320 mono frames are 1280, which is 20 ms at 16 kHz. The fields set to -1 above leave the
        // choice to the server.
        attr.fragsize = fragmentFrames * static_cast<std::uint32_t>(pa_frame_size(&format));
        if (pa_stream_connect_record(stream, sourceName.constData(), &attr, flags) < 0)
            return pa_context_errno(pulse.context());
        for (;;) {
            const auto st = pa_stream_get_state(stream);
            if (st == PA_STREAM_READY)
                return 0;
            if (!PA_STREAM_IS_GOOD(st)) {
                const int error = pa_context_errno(pulse.context());
                // An error code of 0 would read as success, so a failed stream without a code is
                // given a general one.
                return error ? error : PA_ERR_UNKNOWN;
            }
            // Waiting releases the lock, which lets the main loop thread run the state callback;
            // the lock is held again on return and the state is read anew.
            pa_threaded_mainloop_wait(loop);
        }
    }

    /// With the main loop's lock held.
    void disconnect()
    {
        if (!stream)
            return;
        // The callbacks come off first. Otherwise the disconnect itself would reach state() as a
        // terminated stream and be reported as a change, although the stop was intended.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

/// Disconnects and frees a stream that may be open.
void closeRecordStream(std::unique_ptr<RecordStream> &stream)
{
    // A null pointer is accepted, so stopping twice or before any start does nothing.
    if (!stream)
        return;
    {
        // Under the lock no callback can be running on the main loop thread, and after the
        // disconnect none can start, so the object may be freed once the lock is released.
        PulseMainloopLock lock(PulseContext::shared().mainloop());
        stream->disconnect();
    }
    stream.reset();
}

// --- the microphone -----------------------------------------------------------------------------

class PulseConversationMicrophone final : public ConversationMicrophone {
public:
    // RecordStream does not disconnect itself when it is destroyed, so its owner has to do it.
    ~PulseConversationMicrophone() override { stop(); }

    std::optional<AudioDeviceID> currentDevice() override
    {
        if (m_selected) {
            // An index alone does not identify a source, since a restarted server may give it to
            // another one; the name must match too. Without a match the default input is used, and
            // the selection is kept in case the source appears again.
            if (const auto info = PulseContext::shared().source(*m_selected); info && info->name == m_selectedName)
                return m_selected;
        }
        return pulseDefaultInput();
    }

    void selectDevice(const AudioInputDevice &device) override
    {
        // The choice counts from the next start(); a stream already running is not touched. When
        // the device is unknown, the earlier selection stays in force.
        const auto info = PulseContext::shared().source(device.id);
        if (!info)
            throw conversationError(QStringLiteral("Микрофон «%1» не найден").arg(device.name));
        m_selected = device.id;
        m_selectedName = info->name;
    }

    Format format() override
    {
        const auto id = currentDevice();
        if (!id)
            return {};
        const auto info = PulseContext::shared().source(*id);
        // The same limit of 16 channels as in start(), so a source that start() would refuse has
        // an empty format here.
        if (!info || info->channels > 16)
            return {};
        return {info->rate, info->channels};
    }

    void start(std::function<void(const MicrophoneBlock &)> block, std::function<void()> changed) override
    {
        // Closes the previous stream before anything can throw; after a failed start no stream is
        // open.
        stop();
        auto &pulse = PulseContext::shared();
        if (!pulse.ensureConnected())
            throw conversationError(QStringLiteral("Нет связи со звуковым сервером"));
        const auto id = currentDevice();
        if (!id)
            throw conversationError(QStringLiteral("Не найден микрофон"));
        // Declared before the lock, so on an exception the lock is released first and the object
        // is freed after it.
        auto stream = std::make_unique<RecordStream>();
        PulseMainloopLock lock(pulse.mainloop());
        struct MapData {
            pa_threaded_mainloop *loop;
            std::optional<pa_channel_map> map;
            pa_sample_spec format{};
            QByteArray name;
        } data{pulse.mainloop(), std::nullopt, {}, {}};
        pulseWaitFor(pulse.mainloop(), pa_context_get_source_info_by_index(
                                           pulse.context(), *id,
                                           [](pa_context *, const pa_source_info *i, int eol, void *userdata) {
                                               auto *d = static_cast<MapData *>(userdata);
                                               if (eol == 0 && i) {
                                                   // Copies the source's own channel map and sample
                                                   // format. A stream opened with the same channels and
                                                   // rate needs no remixing or resampling by the
                                                   // server.
                                                   d->map = i->channel_map;
                                                   d->format = i->sample_spec;
                                                   d->name = QByteArray(i->name);
                                               }
                                               pa_threaded_mainloop_signal(d->loop, 0);
                                           },
                                           &data));
        // No map means that the source went away after its index was looked up.
        if (!data.map || data.format.channels == 0 || data.format.channels > 16)
            throw conversationError(QStringLiteral("Не найден микрофон"));
        // Samples are requested as 32-bit float whatever the source uses, because read() treats
        // the data as floats.
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, data.format.rate, data.format.channels};
        stream->channels = format.channels;
        stream->rate = format.rate;
        stream->deliver = [block = std::move(block), channels = format.channels, rate = double(format.rate)](const float *p,
                                                                                                        std::uint32_t frames) {
            // `p` points into PulseAudio's fragment, which is dropped after the call: the receiver
            // must copy what it wants to keep. It is called on the main loop thread.
            block(MicrophoneBlock{p, frames, channels, rate, true});
        };
        stream->changed = std::move(changed);
        // At 48,000 Hz, 4096 frames are about 85 ms of sound. Moving the stream stays allowed
        // here, and a move is reported through `changed`.
        const int error = stream->connect(pulse, data.name, format, &*data.map, 4096, PA_STREAM_ADJUST_LATENCY,
                                          "Vesko conversation");
        if (error != 0) {
            // Must happen while the lock is still held; otherwise PulseAudio would keep callbacks
            // pointing to a freed object.
            stream->disconnect();
            throw conversationError(QStringLiteral("Не удалось включить микрофон (%1)").arg(error));
        }
        // Stored only after success, so `m_stream` is either null or a stream that became ready.
        m_stream = std::move(stream);
    }

    void stop() override { closeRecordStream(m_stream); }

private:
    std::optional<AudioDeviceID> m_selected;
    QString m_selectedName;
    std::unique_ptr<RecordStream> m_stream;
};

// --- the call monitor ---------------------------------------------------------------------------

class PulseCallMonitor final : public CallMonitorStream {
public:
    ~PulseCallMonitor() override { teardown(); }

    Started build(std::function<void(const float *, std::size_t)> deliver) override
    {
        auto &pulse = PulseContext::shared();
        if (!pulse.ensureConnected())
            callAudioFailure("Не удалось подключиться к звуку звонка", pulse.lastError());
        const auto sink = defaultSink(pulse);
        // Without a default sink, or with one that has no monitor source, there is nothing to
        // record; both are reported as "no such entity".
        if (!sink || sink->monitor.isEmpty())
            callAudioFailure("Не удалось подключиться к звуку звонка", PA_ERR_NOENTITY);
        auto stream = std::make_unique<RecordStream>();
        stream->channels = 1;
        stream->rate = 16000;
        // 1,048,576 frames are more than 65 seconds at 16 kHz, so in practice each fragment
        // arrives in one call.
        stream->maxFrames = 1u << 20;
        stream->deliver = [deliver = std::move(deliver)](const float *p, std::uint32_t frames) { deliver(p, frames); };
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 16000, 1};
        pa_channel_map mono;
        pa_channel_map_init_mono(&mono);
        const QByteArray monitor = sink->monitor.toUtf8();
        PulseMainloopLock lock(pulse.mainloop());
        // The server brings the monitor down to 16 kHz mono; it is rebuilt, not moved, when
        // the default output changes.
        const int error = stream->connect(pulse, monitor, format, &mono, 320,
                                          static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE),
                                          "Vesko call audio");
        if (error != 0) {
            stream->disconnect();
            callAudioFailure("Не удалось подключиться к звуку звонка", error);
        }
        m_stream = std::move(stream);
        // These are the sink's own rate and channel count, not the 16,000 Hz mono of the delivered
        // samples.
        return {sink->rate, sink->channels};
    }

    void teardown() override { closeRecordStream(m_stream); }

    std::function<void()> observeOutput(std::function<void()> changed) override
    {
        const auto id = PulseContext::shared().addObserver(std::move(changed));
        // The returned function holds only the observer's id, not this object, so it can be called
        // after the monitor is gone. Until it is called, `changed` stays registered.
        return [id] { PulseContext::shared().removeObserver(id); };
    }

    std::optional<QString> currentOutput() override { return PulseContext::shared().defaultDeviceName(PulseDirection::sink); }

private:
    std::unique_ptr<RecordStream> m_stream;
};

// --- the facts ------------------------------------------------------------------------------------

class PulseConversationAudioSystem final : public ConversationAudioSystem {
public:
    std::vector<AudioInputDevice> inputDevices() override { return pulseInputDevices(); }

    std::optional<AudioDeviceID> defaultInput() override { return pulseDefaultInput(); }

    bool avoidBuiltIn() override { return isLidClosed() || onlyExternalDisplaysActive(); }

    bool outputIsSpeakers() override
    {
        const auto sink = defaultSink(PulseContext::shared());
        // An unknown output counts as speakers.
        if (!sink)
            return true;
        return sinkIsSpeakers(sink->bus, sink->formFactor, sink->activePort, sink->portIsHeadphones);
    }

    CaptureDeviceFacts input(std::optional<AudioDeviceID> device) override
    {
        CaptureDeviceFacts facts;
        // No device, or one the server no longer knows, gives facts with their default values
        // instead of an error.
        if (!device)
            return facts;
        const auto info = PulseContext::shared().source(*device);
        if (!info)
            return facts;
        facts.name = info->description.isEmpty() ? info->name : info->description;
        facts.kind = captureKindLabel(info->transport);
        facts.rate = info->rate;
        return facts;
    }

    std::optional<CaptureDeviceFacts> output() override
    {
        const auto sink = defaultSink(PulseContext::shared());
        if (!sink)
            return std::nullopt;
        return CaptureDeviceFacts{sink->description, captureKindLabel(sink->transport), sink->rate};
    }

    QStringList microphoneUsers() override
    {
        std::vector<PulseRecordingStream> streams;
        // A failed query looks the same to the caller as nobody using the microphone: an empty
        // list.
        if (!pulseRecordingStreams(streams))
            return {};
        // Streams attached to a monitor source record playback, not a microphone, so these indices
        // are collected to leave them out.
        std::vector<std::uint32_t> monitors;
        for (const auto &s : PulseContext::shared().sources()) {
            if (s.isMonitor)
                monitors.push_back(s.index);
        }
        return microphoneUsersOf(streams, monitors, ::getpid());
    }
};

} // namespace

// The largest duration is a marker for waiting without a limit; the overload below compares
// against it.
bool pulseRecordingStreams(std::vector<PulseRecordingStream> &streams) { return pulseRecordingStreams(streams, std::chrono::milliseconds::max()); }

bool pulseRecordingStreams(std::vector<PulseRecordingStream> &streams, std::chrono::milliseconds limit)
{
    auto &pulse = PulseContext::shared();
    // Without a connection `streams` is left as it came; it is cleared only after this check. Its
    // contents count only when the function returns true.
    if (!pulse.ensureConnected())
        return false;
    PulseMainloopLock lock(pulse.mainloop());
    struct Data {
        pa_threaded_mainloop *loop;
        std::vector<PulseRecordingStream> *streams;
        bool done = false;
    } data{pulse.mainloop(), &streams};
    streams.clear();
    pa_operation *op = pa_context_get_source_output_info_list(
        pulse.context(),
        [](pa_context *, const pa_source_output_info *i, int eol, void *userdata) {
            auto *d = static_cast<Data *>(userdata);
            if (eol == 0 && i) {
                PulseRecordingStream s;
                s.source = i->source;
                s.corked = i->corked != 0;
                // A missing process id becomes 0, which microphoneUsersOf() treats as unknown.
                s.pid = prop(i->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
                s.portalID = prop(i->proplist, "pipewire.access.portal.app_id");
                // The portal's id takes precedence; the id the application states about itself is
                // only the fallback.
                s.appID = s.portalID;
                if (s.appID.isEmpty())
                    s.appID = prop(i->proplist, PA_PROP_APPLICATION_ID);
                s.binary = prop(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                s.name = prop(i->proplist, PA_PROP_APPLICATION_NAME);
                d->streams->push_back(s);
            } else {
                // A positive `eol` marks the regular end of the list and a negative one an error,
                // so a list cut short is not taken as complete.
                d->done = eol > 0;
            }
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &data);
    if (!op)
        return false;
    if (limit == std::chrono::milliseconds::max())
        pulseWaitFor(pulse.mainloop(), op);
    else if (!pulseWaitFor(pulse.mainloop(), op, limit))
        return false;
    return data.done;
}

QStringList microphoneUsersOf(const std::vector<PulseRecordingStream> &streams, const std::vector<std::uint32_t> &monitors,
                              qint64 ownPid)
{
    QStringList users;
    for (const auto &s : streams) {
        // Corked streams are paused and record nothing. An unknown process id of 0 is not compared
        // with our own.
        if (s.corked || (s.pid != 0 && s.pid == ownPid))
            continue;
        if (std::find(monitors.begin(), monitors.end(), s.source) != monitors.end())
            continue;
        // Matches by prefix, so ids that extend the application's own id, such as one with a
        // suffix for a helper, are left out too.
        if (s.appID.startsWith(QLatin1String("com.orvantelisoft.vesko")))
            continue;
        // The best name available: application id, then binary, then the process id, as in "pid
        // 4242". Several streams under one name are listed once, in order of first appearance.
        QString who = !s.appID.isEmpty() ? s.appID : !s.binary.isEmpty() ? s.binary : QStringLiteral("pid %1").arg(s.pid);
        if (!users.contains(who))
            users.append(who);
    }
    return users;
}

bool sinkIsSpeakers(const QString &bus, const QString &formFactor, const QString &activePortName, bool portIsHeadphones)
{
    // Each sign of headphones is enough on its own, and the Bluetooth bus decides regardless of
    // the form factor. A port called "analog-output-headphones" gives false; a sink with no bus,
    // form factor or port gives true.
    if (bus == QLatin1String("bluetooth") || portIsHeadphones)
        return false;
    if (formFactor == QLatin1String("headphone") || formFactor == QLatin1String("headset"))
        return false;
    return !activePortName.contains(QLatin1String("headphones"), Qt::CaseInsensitive)
        && !activePortName.contains(QLatin1String("headset"), Qt::CaseInsensitive);
}

QString captureKindLabel(std::uint32_t transport)
{
    // The label is text in the interface's language; both Bluetooth transports share one, and a
    // transport without a branch here, including the unknown one, ends as "другой".
    if (transport == AudioTransport::bluetooth || transport == AudioTransport::bluetoothLE)
        return QStringLiteral("Bluetooth");
    if (transport == AudioTransport::builtIn)
        return QStringLiteral("встроенный");
    if (transport == AudioTransport::aggregate)
        return QStringLiteral("агрегатный");
    if (transport == AudioTransport::usb)
        return QStringLiteral("USB");
    if (transport == AudioTransport::virtualDevice)
        return QStringLiteral("виртуальный");
    return QStringLiteral("другой");
}

std::unique_ptr<ConversationMicrophone> makePulseConversationMicrophone()
{
    // Opens nothing yet: the server is first contacted when a method is called.
    return std::make_unique<PulseConversationMicrophone>();
}

std::unique_ptr<CallMonitorStream> makePulseCallMonitor() { return std::make_unique<PulseCallMonitor>(); }

std::shared_ptr<ConversationAudioSystem> makePulseConversationAudioSystem()
{
    return std::make_shared<PulseConversationAudioSystem>();
}

} // namespace vesko
