/*
 * Simulates audio capture hardware in memory. The system object hands out an environment of
 * callbacks that read its public fields when called, so a test can change devices, rate or lid
 * state while capture code runs. Its graph factory builds a new graph per request, keeps a shared
 * reference for the test, and links the graph to a common start log and its device's failure list.
 * Starting a graph then either throws or creates a ring, which feed fills.
 */
#pragma once
// A scripted audio system for capture tests: devices, a default input, and input graphs
// whose starts can be made to fail and whose rings the test fills with audio stamped on the
// virtual clock.

#include "audiocaptureerror.h"
#include "audioinputgraph.h"
#include "audioinputinventory.h"
#include "cancellation.h"
#include "clock.h"

#include <cmath>
#include <deque>
#include <map>
#include <exception>
#include <memory>
#include <vector>

namespace vesko::test {

class FakeInputGraph : public AudioInputGraph {
public:
    FakeInputGraph(AudioDeviceID id, QString uid, double rate, std::uint32_t channels, Clock &clock)
        : deviceID(id)
        , uid(std::move(uid))
        , format{rate, channels}
        , m_clock(clock)
    {
    }
    bool isRunning() const override { return running; }
    bool isUsable() const override { return usable; }
    QString backend() const override { return QStringLiteral("fake"); }
    AudioDeviceID currentDeviceID() override { return deviceID; }
    AudioStreamFormat outputFormat() override
    {
        // Throws once the graph is unusable, whereas formatSnapshot still answers from the stored
        // format.
        if (!usable)
            throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
        return format;
    }
    AudioGraphFormatFacts formatSnapshot() override
    {
        return {format.sampleRate, format.channelCount, format.sampleRate, format.channelCount};
    }
    bool isHealthy() override { return healthy; }
    void observeDevice(std::function<void()> h) override { handler = std::move(h); }
    std::shared_ptr<SharedAudioInputRing> start(std::uint32_t initialChannel, std::function<bool()> isCurrent) override
    {
        // The attempt is recorded before any check, so starts that are refused or fail are logged
        // too.
        startTimes.push_back(toSeconds(m_clock.uptimeNow()));
        if (startLog)
            startLog->emplace_back(uid, toSeconds(m_clock.uptimeNow()));
        // A refused start leaves before stop(), so it neither disturbs a ring already in place nor
        // uses up a scripted failure.
        if (!usable || !isCurrent())
            throw CancelledError();
        // Runs even on a first start, so one successful start followed by one stop leaves stops at
        // 2. A scripted failure below therefore finds the old ring already gone.
        stop();
        if (failures && !failures->empty()) {
            auto error = failures->front();
            failures->pop_front();
            std::rethrow_exception(error);
        }
        ring = SharedAudioInputRing::create(format.channelCount, 0, initialChannel);
        running = true;
        return ring;
    }
    bool stop() override
    {
        // Callers may still hold the ring that start returned, so it is deactivated before this
        // reference is dropped.
        if (ring)
            AudioInputRingDeactivate(ring->pointer());
        ring.reset();
        running = false;
        ++stops;
        return usable;
    }
    void invalidate() override
    {
        // The handler goes first, and usable falls last. From then on start throws CancelledError
        // and stop returns false.
        handler = nullptr;
        stop();
        usable = false;
    }
    std::optional<std::uint64_t> deliveredUntil() const override { return delivered; }

    /// Writes `frames` frames of `value` on `channel` (others silent) stamped with the given
    /// host time, or now.
    void feed(std::uint32_t frames, float value = 0.1f, std::uint32_t channel = 0, std::uint64_t hostTime = 0)
    {
        if (!ring)
            return;
        // Samples are interleaved: 3 frames on channel 1 of 2 fill indexes 1, 3 and 5 of 6 floats,
        // 24 bytes in all. The channel must be below the format's channel count.
        std::vector<float> data(static_cast<std::size_t>(frames) * format.channelCount, 0.0f);
        for (std::uint32_t j = 0; j < frames; ++j)
            data[static_cast<std::size_t>(j) * format.channelCount + channel] = value;
        AudioInputBufferList list{1, {{format.channelCount, static_cast<std::uint32_t>(data.size() * 4), data.data()}}};
        if (hostTime == 0)
            hostTime = static_cast<std::uint64_t>(m_clock.uptimeNow().count());
        AudioInputRingWrite(ring->pointer(), &list, frames, format.channelCount, true, hostTime, format.sampleRate);
    }

    AudioDeviceID deviceID;
    QString uid;
    AudioStreamFormat format;
    bool running = false;
    bool usable = true;
    bool healthy = true;
    int stops = 0;
    std::shared_ptr<std::deque<std::exception_ptr>> failures;
    // Shared by the graphs of one system, so it keeps the order of starts across devices, while
    // startTimes covers this graph alone.
    std::shared_ptr<std::vector<std::pair<QString, double>>> startLog;
    std::vector<double> startTimes;
    std::function<void()> handler;
    std::shared_ptr<SharedAudioInputRing> ring;
    /// What deliveredUntil() answers: none for a source whose audio is never late.
    std::optional<std::uint64_t> delivered;

private:
    Clock &m_clock;
};

// The environment's callbacks capture this object's address, so it must stay in place and outlive
// them, as the clock must outlive it.
class FakeAudioSystem {
public:
    explicit FakeAudioSystem(Clock &clock)
        : m_clock(clock)
    {
    }

    std::vector<AudioInputDevice> devices;
    std::optional<AudioDeviceID> defaultID;
    bool lidClosed = false;
    double rate = 48000;
    std::uint32_t channels = 1;
    /// Failures handed to the next graphs made for a device UID, one list per graph.
    std::map<QString, std::shared_ptr<std::deque<std::exception_ptr>>> failuresFor;
    std::shared_ptr<std::vector<std::pair<QString, double>>> startLog = std::make_shared<std::vector<std::pair<QString, double>>>();

    void failNextStarts(const QString &uid, int count, std::exception_ptr error)
    {
        // The list is shared by pointer with graphs of this UID, so failures queued after a graph
        // was made still reach it. A count of 2 makes the next two accepted starts throw,
        // whichever of those graphs they come from.
        auto &q = failuresFor[uid];
        if (!q)
            q = std::make_shared<std::deque<std::exception_ptr>>();
        for (int i = 0; i < count; ++i)
            q->push_back(error);
    }
    std::vector<std::shared_ptr<FakeInputGraph>> graphs;
    std::function<void()> systemHandler;

    void addDevice(AudioDeviceID id, const QString &uid, std::uint32_t transport, const QString &name = {})
    {
        devices.push_back(AudioInputDevice::make(id, uid, name.isEmpty() ? uid : name, transport));
    }

    std::shared_ptr<FakeInputGraph> lastGraph() const { return graphs.empty() ? nullptr : graphs.back(); }

    AudioInputEnvironment environment()
    {
        AudioInputEnvironment env;
        env.devices = [this] { return devices; };
        env.defaultDevice = [this] { return defaultID; };
        env.nominalRate = [this](AudioDeviceID) -> std::optional<double> { return rate; };
        // The answer is USB for any ID, whatever transport addDevice was given.
        env.transport = [](AudioDeviceID) -> std::optional<std::uint32_t> { return AudioTransport::usb; };
        env.makeGraph = [this](AudioDeviceID id, CaptureQueue &, GraphMetrics) -> std::shared_ptr<AudioInputGraph> {
            QString uid;
            // An unknown ID leaves the UID empty, and if IDs repeat the last match wins.
            for (const auto &d : devices) {
                if (d.id == id)
                    uid = d.uid;
            }
            // Rate and channels are copied here, so later changes reach only new graphs, though
            // nominalRate reports a new rate at once.
            auto graph = std::make_shared<FakeInputGraph>(id, uid, rate, channels, m_clock);
            // Failures are scripted per device: a fresh graph picks up what is left.
            auto &q = failuresFor[uid];
            if (!q)
                q = std::make_shared<std::deque<std::exception_ptr>>();
            graph->failures = q;
            graph->startLog = startLog;
            graphs.push_back(graph);
            return graph;
        };
        env.lidClosed = [this] { return lidClosed; };
        env.observeSystem = [this](std::function<void()> h) -> std::function<void()> {
            // One handler is held at a time; a later registration replaces it, and the returned
            // function clears it.
            systemHandler = std::move(h);
            return [this] { systemHandler = nullptr; };
        };
        return env;
    }

private:
    Clock &m_clock;
};

} // namespace vesko::test
