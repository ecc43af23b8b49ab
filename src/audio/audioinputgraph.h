#pragma once
// The interface of the input graphs that the capture worker drives, and the ring they fill.
//
// Calling order, always on the capture queue: make the graph -> observeDevice(handler) ->
// start(initialChannel, isCurrent) -> drain the returned ring -> stop() or invalidate().

#include "audioinputring.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vesko {

using AudioDeviceID = std::uint32_t;
/// Receives the duration of a set-up stage (stage name, elapsed milliseconds).
using GraphMetrics = std::function<void(const QString &stage, double elapsedMs)>;

/// A PCM stream format: 32-bit float samples at `sampleRate` with `channelCount` channels.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    bool operator==(const AudioStreamFormat &) const = default;
};

struct AudioGraphFormatFacts {
    double inputRate = 0;
    std::uint32_t inputChannels = 0;
    double outputRate = 0;
    std::uint32_t outputChannels = 0;
};

/// Owns one native ring; the ring goes away with the last reference.
class SharedAudioInputRing {
public:
    static constexpr std::uint32_t slotFrames = 512;
    static constexpr std::uint32_t slotCount = 1024;
    /// Null when the ring cannot be made (bad arguments, no memory).
    static std::shared_ptr<SharedAudioInputRing> create(std::uint32_t channelCount, std::uint32_t renderCapacityFrames,
                                                     std::uint32_t initialChannel);
    explicit SharedAudioInputRing(AudioInputRing *pointer)
        : m_pointer(pointer)
    {
    }
    ~SharedAudioInputRing() { AudioInputRingDestroy(m_pointer); }
    SharedAudioInputRing(const SharedAudioInputRing &) = delete;
    SharedAudioInputRing &operator=(const SharedAudioInputRing &) = delete;
    AudioInputRing *pointer() const { return m_pointer; }

private:
    AudioInputRing *m_pointer;
};

inline std::shared_ptr<SharedAudioInputRing> SharedAudioInputRing::create(std::uint32_t channelCount,
                                                                    std::uint32_t renderCapacityFrames,
                                                                    std::uint32_t initialChannel)
{
    AudioInputRing *ring = AudioInputRingCreate(channelCount, renderCapacityFrames, slotFrames, slotCount, initialChannel);
    if (!ring)
        return nullptr;
    return std::make_shared<SharedAudioInputRing>(ring);
}

class AudioInputGraph {
public:
    virtual ~AudioInputGraph() = default;
    /// Audio is flowing.
    virtual bool isRunning() const = 0;
    /// The graph can still be started; once false it stays false.
    virtual bool isUsable() const = 0;
    /// Label of the graph kind in log lines.
    virtual QString backend() const = 0;
    /// The device the graph is bound to now; throws.
    virtual AudioDeviceID currentDeviceID() = 0;
    /// The format the graph delivers before channel selection; throws.
    virtual AudioStreamFormat outputFormat() = 0;
    virtual AudioGraphFormatFacts formatSnapshot() = 0;
    /// Device alive and delivered format still consistent with it.
    virtual bool isHealthy() = 0;
    /// Replaces the change handler; an empty function removes it. The handler may be called
    /// on any thread; it must only hop onto the capture queue.
    virtual void observeDevice(std::function<void()> handler) = 0;
    /// Retires the previous ring, builds a new one and starts audio into it. `isCurrent` is
    /// asked between steps; a false answer ends the start with CancelledError.
    virtual std::shared_ptr<SharedAudioInputRing> start(std::uint32_t initialChannel, std::function<bool()> isCurrent) = 0;
    /// Deactivates and drops the ring and stops audio; true when the graph can start again.
    virtual bool stop() = 0;
    /// Removes the handler, stops and makes the graph unusable for good.
    virtual void invalidate() = 0;
    /// The host time up to which the running stream has handed its audio into the ring, by
    /// the audio's own time line; none when the graph cannot tell (its audio is never late).
    /// Any thread.
    virtual std::optional<std::uint64_t> deliveredUntil() const { return std::nullopt; }
};

} // namespace vesko
