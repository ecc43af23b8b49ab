/*
 * Wires a recorder to the sound of the machine. One function returns a factory that gathers the
 * PulseAudio microphone, audio system and call tap with two saved preferences; the other turns
 * such a factory into a maker of recorders. The maker calls the factory for each recorder and
 * wraps the result in an adapter that passes calls on to ConversationRecorder. The adapter shares
 * ownership of the control queue, because the recorder itself holds it by reference.
 */
#include "capturestarter.h"

#include "calldetector.h"
#include "pulsecapture.h"

#include <support/clock.h>
#include <support/typedsettings.h>

namespace vesko {

namespace {

/// The recorder with the control queue it runs on; the queue outlives it.
class RecorderOnQueue final : public ConversationCallCapture {
public:
    RecorderOnQueue(QString folder, std::shared_ptr<ConversationCaptureLog> log, std::shared_ptr<CaptureQueue> queue,
                    double chunkSeconds, ConversationCaptureDevices devices)
        : m_control(std::move(queue))
        , m_recorder(std::make_shared<ConversationRecorder>(std::move(folder), std::move(log), *m_control, chunkSeconds,
                                                               std::move(devices)))
    {
    }
    ~RecorderOnQueue() override
    {
        // The queue runs what is still posted (a scheduled stop among it) before it ends.
        m_recorder.reset();
        m_control.reset();
    }

    ConversationCaptureState state() const override { return m_recorder->state(); }
    void start() override { m_recorder->start(); }
    void stop() override { m_recorder->stop(); }
    void schedule(std::function<void()> completion) override { m_recorder->schedule(std::move(completion)); }
    std::pair<double, double> silence() const override { return m_recorder->silence(); }
    void restartCallAudio() override
    {
        // Without call audio there is nothing to rebuild, and the request does nothing.
        if (ConversationCallAudio *call = m_recorder->callAudio())
            call->requestRebuild(QStringLiteral("no_call_sound"), false);
    }

private:
    // Members are built in declaration order and the recorder's constructor takes a reference to
    // the queue, so this must stay above m_recorder.
    std::shared_ptr<CaptureQueue> m_control;
    std::shared_ptr<ConversationRecorder> m_recorder;
};

} // namespace

ConversationDeviceFactory pulseCaptureDevices(TypedSettings &defaults)
{
    // The lambda keeps a reference, so the settings must outlive the factory and the makers built
    // from it.
    return [&defaults] {
        ConversationCaptureDevices devices;
        devices.microphone = makePulseConversationMicrophone();
        devices.system = makePulseConversationAudioSystem();
        devices.callAudio = std::make_unique<CallAudioTap>(makePulseCallMonitor(), Clock::system());
        devices.makeEchoCanceller = [] { return makeWebRtcEchoCanceller(); };
        devices.echoPreference = defaults.boolValue(QString::fromLatin1(kEchoCancellationKey), true);
        const QString saved = defaults.stringValue(QString::fromLatin1(kInputDeviceUIDKey));
        // An empty setting leaves savedInputUID unset, which chooseInputDevice takes as an
        // automatic choice.
        if (!saved.isEmpty())
            devices.savedInputUID = saved;
        return devices;
    };
}

ConversationRecorderMaker makeConversationRecorders(ConversationDeviceFactory devices)
{
    return [devices = std::move(devices)](const QString &folder, std::shared_ptr<ConversationCaptureLog> log,
                                          std::shared_ptr<CaptureQueue> queue, double chunkSeconds) -> std::shared_ptr<ConversationCapturing> {
        return std::make_shared<RecorderOnQueue>(folder, std::move(log), std::move(queue), chunkSeconds, devices());
    };
}

} // namespace vesko
