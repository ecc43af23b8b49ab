#pragma once
// @brief The call's audio: what the computer plays (the monitor of the default output), as
// 16 kHz mono for the recorder, with a watchdog that rebuilds the stream when nothing arrives
// and a rebuild whenever the default output changes.
//
// Builds, rebuilds and the teardown run on "vesko.conversation.call-audio.control"; samples
// arrive on the stream's thread; the watchdog runs on the microphone's audio thread. A monitor
// carries every stream played, this application's own sounds too (there is nothing like a
// per-process tap to leave them out), and it has no clock sources to choose between.

#include "capturedevices.h"

#include <audio/capturequeue.h>

#include <memory>
#include <mutex>

namespace vesko {

/// The stream under the tap: the monitor of the default output.
class CallMonitorStream {
public:
    struct Started {
        double rate = 0;            ///< the monitored output's own rate
        std::uint32_t channels = 0; ///< and channels
    };
    virtual ~CallMonitorStream() = default;
    /// Opens the stream; `deliver` gets 16 kHz mono samples on the stream's thread. Throws
    /// conversationError "Не удалось подключиться к звуку звонка (N)" and the like.
    virtual Started build(std::function<void(const float *, std::size_t)> deliver) = 0;
    /// Closes it; no delivery follows once this returns.
    virtual void teardown() = 0;
    /// Calls `changed` (any thread, maybe often) when the default output may have changed;
    /// the result removes the observation.
    virtual std::function<void()> observeOutput(std::function<void()> changed) = 0;
    /// The default output now; nothing when it cannot be read.
    virtual std::optional<QString> currentOutput() = 0;
};

class CallAudioTap final : public ConversationCallAudio {
public:
    /// `ownThread` false: the control queue runs on the creating thread (tests).
    CallAudioTap(std::unique_ptr<CallMonitorStream> stream, Clock &clock, bool ownThread = true);
    ~CallAudioTap() override;

    void setEvent(Event event) override;
    void setOutputChanged(std::function<void()> changed) override;
    void start(std::function<void(std::vector<float>)> receive) override;
    void stop() override;
    void checkWatchdog() override;
    bool running() const override;
    void requestRebuild(const QString &reason, bool resetClock) override;

    /// The default output may have changed (on the control queue): a change of the output
    /// tells the recorder once and rebuilds.
    void defaultOutputChanged();
    CaptureQueue &control() { return *m_control; }

    static constexpr double watchdogSilence = 4.0; ///< seconds without delivery
    static constexpr double rebuildSpacing = 6.0;  ///< seconds between watchdog rebuilds

private:
    double now() const;
    void raise(const std::string &kind, json::Json fields);
    void build();
    void teardown();
    void rebuild(const QString &reason);
    void handleInput(const float *samples, std::size_t count);

    std::unique_ptr<CallMonitorStream> m_stream;
    Clock &m_clock;
    std::unique_ptr<CaptureQueue> m_control;
    mutable std::mutex m_lock;
    std::function<void(std::vector<float>)> m_receive;
    Event m_event;
    std::function<void()> m_outputChanged;
    std::function<void()> m_removeListener;
    bool m_running = false;
    bool m_stopped = false;
    bool m_started = false;
    std::optional<QString> m_output; // control queue
    double m_lastAudio = 0;
    double m_lastRebuild = -1e18;
};

} // namespace vesko
