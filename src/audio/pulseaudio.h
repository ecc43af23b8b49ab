#pragma once
// The PulseAudio layer of capture (works over PipeWire's Pulse server): one shared threaded
// main loop and context for introspection and subscription, and the record-stream input
// graph that opens a source with its own channel map and rate, so choosing the live channel
// is selection, never mixing.

#include "audioinputgraph.h"
#include "audioinputinventory.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace vesko {

struct PulseSourceInfo {
    std::uint32_t index = 0;
    QString name;
    QString description;
    double rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t transport = AudioTransport::unknown;
    bool isMonitor = false;
};

enum class PulseDirection { source, sink };

/// The process-wide connection to the sound server. Every method may be called from any
/// thread except the main loop's own; each blocks briefly on the server's answer.
class PulseContext {
public:
    static PulseContext &shared();
    /// Connects when needed; false when no server answers.
    bool ensureConnected();
    std::vector<PulseSourceInfo> sources();
    /// The sources, or none when the server does not answer within `limit`.
    std::optional<std::vector<PulseSourceInfo>> sources(std::chrono::milliseconds limit);
    std::optional<PulseSourceInfo> source(std::uint32_t index);
    /// The server's default source or sink by name; nothing when none is set or no server
    /// answers.
    std::optional<QString> defaultDeviceName(PulseDirection direction);
    /// Calls `handler` on the main loop thread for every source or server change; returns an
    /// id for removeObserver.
    std::uint64_t addObserver(std::function<void()> handler);
    /// Once this returns the handler is not running and is never called again.
    void removeObserver(std::uint64_t id);

    pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    pa_context *context() const { return m_context; }
    /// pa_context_errno of the last failure.
    int lastError();
    /// Calls every handler; on the main loop thread, or with its lock held.
    void notifyObservers();

    /// A connection of its own (tests); the application shares one.
    PulseContext();
    ~PulseContext();

private:

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    bool m_established = false; // the current context reached the server (main loop lock)
    std::mutex m_connectLock;
    std::mutex m_observerLock;
    std::uint64_t m_nextObserver = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_observers;
};

/// Holds the main loop's lock for a scope (never on the main loop's own thread).
class PulseMainloopLock {
public:
    explicit PulseMainloopLock(pa_threaded_mainloop *loop);
    ~PulseMainloopLock();
    PulseMainloopLock(const PulseMainloopLock &) = delete;
    PulseMainloopLock &operator=(const PulseMainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

/// With the main loop's lock held: waits until `op` (may be null) has finished, and frees it.
/// The operation's callbacks signal the main loop.
void pulseWaitFor(pa_threaded_mainloop *loop, pa_operation *op);
/// The same for at most `limit`: an operation the server has not answered by then is cancelled
/// (its callbacks never run) and false returned. For the main thread, which a stalled server
/// must not hold.
bool pulseWaitFor(pa_threaded_mainloop *loop, pa_operation *op, std::chrono::milliseconds limit);

/// Transport code for a source from its properties.
std::uint32_t pulseTransport(const QString &bus, const QString &formFactor, const QString &deviceClass, bool isMonitor);

/// The record-stream input graph.
class PulseInputGraph final : public AudioInputGraph {
public:
    /// Binds to the source with this index; throws AudioNativeError when it is gone or
    /// unusable (more than 16 channels, no rate).
    PulseInputGraph(AudioDeviceID deviceID, GraphMetrics metrics);
    ~PulseInputGraph() override;

    bool isRunning() const override { return m_running; }
    bool isUsable() const override { return m_usable; }
    QString backend() const override { return QStringLiteral("pulse-record"); }
    AudioDeviceID currentDeviceID() override;
    AudioStreamFormat outputFormat() override;
    AudioGraphFormatFacts formatSnapshot() override;
    bool isHealthy() override;
    void observeDevice(std::function<void()> handler) override;
    std::shared_ptr<SharedAudioInputRing> start(std::uint32_t initialChannel, std::function<bool()> isCurrent) override;
    bool stop() override;
    void invalidate() override;
    std::optional<std::uint64_t> deliveredUntil() const override;

    /// Shared with the stream callbacks on the main loop thread.
    struct StreamState;

private:
    void report(const char *stage, double startSeconds);

    AudioDeviceID m_deviceID;
    QString m_sourceName;
    GraphMetrics m_metrics;
    std::optional<AudioStreamFormat> m_clientFormat;
    std::shared_ptr<StreamState> m_state;
    std::shared_ptr<SharedAudioInputRing> m_context;
    bool m_running = false;
    bool m_usable = true;
    std::function<void()> m_handler;
    std::uint64_t m_observer = 0;
};

/// The live device list over PulseAudio.
std::vector<AudioInputDevice> pulseInputDevices();
/// The server's default source, as the device id a graph opens; nothing when no server
/// answers, none is set, or it is not among the sources.
std::optional<AudioDeviceID> pulseDefaultInput();
/// The index of the source named `defaultSourceName` (the first of that name).
std::optional<AudioDeviceID> pulseDefaultInput(const std::vector<PulseSourceInfo> &sources,
                                               const std::optional<QString> &defaultSourceName);
/// The sources a user records from: every named source with a channel, but not the monitor
/// of an output (what a sink plays) unless it is the default source the user chose.
std::vector<AudioInputDevice> pulseInputDevices(const std::vector<PulseSourceInfo> &sources,
                                                const std::optional<QString> &defaultSourceName);

} // namespace vesko
