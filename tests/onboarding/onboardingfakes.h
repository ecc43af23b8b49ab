/*
 * Keeps the model's outside world in plain fields, so a test decides what the host and the system
 * report and then counts what was done with it. The host fake stores permission and recording
 * flags and signals their changes. The probe fake holds no answers of its own: it reads and writes
 * a state object shared with the test, which can therefore change an answer after the probe has
 * been handed over. While reads are held, the accessibility and notification answers wait for the
 * gate; the microphone's do not.
 */
#pragma once
// Stand-ins for the onboarding tests: the application model as host and a permission reading
// whose answers the test sets (at once, or held until the test releases them).

#include <onboarding/onboardinghost.h>
#include <onboarding/permissionprobe.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QObject>

#include <memory>

namespace vesko::onboarding::test {

// The fields are public: setting one directly changes the answer silently, while the setters also
// count or signal. A test that sets a field and needs the model to react must emit the signal
// itself.
class FakeOnboardingHost final : public OnboardingHost {
public:
    bool hasMicrophonePermission() const override { return microphone; }
    void setHasMicrophonePermission(bool value) override
    {
        ++microphoneWrites;
        // std::exchange stores the new value and returns the old one, so listeners already read
        // the new flag. False to true signals; true to true only raises the count.
        if (std::exchange(microphone, value) != value)
            Q_EMIT microphonePermissionChanged();
    }
    bool hasAccessibilityPermission() const override { return accessibility; }
    void setHasAccessibilityPermission(bool value) override
    {
        ++accessibilityWrites;
        if (std::exchange(accessibility, value) != value)
            Q_EMIT accessibilityPermissionChanged();
    }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    QString hotkeyDisplayText() const override { return hotkey; }
    bool holdToTalk() const override { return hold; }
    void setupRecordingFlow() override { ++flowSetups; }
    void completeOnboarding() override { ++completions; }
    QString hotkeySessionNotice() const override { return sessionNotice; }
    // The base class's answer is used only while the test has set nothing.
    bool dictatesInEveryWindow() const override { return everyWindow.value_or(OnboardingHost::dictatesInEveryWindow()); }
    QObject *desktopShortcut() override { return shortcutOffer; }
    bool sessionKnown() const override { return known; }

    QString sessionNotice;
    QObject *shortcutOffer = nullptr;
    std::optional<bool> everyWindow; ///< as the notice says when unset
    bool known = true; ///< the session has said what the hotkey reaches

    void setRecording(bool value)
    {
        recording = value;
        Q_EMIT isRecordingChanged();
    }
    void setTranscribing(bool value)
    {
        transcribing = value;
        Q_EMIT isTranscribingChanged();
    }
    /// One dictation: recording, recognising, then recognition ends.
    void dictate()
    {
        // Both flags are false for a moment between the second and third call, as recognition is
        // signalled only after recording has ended.
        setRecording(true);
        setRecording(false);
        setTranscribing(true);
        setTranscribing(false);
    }

    bool microphone = false;
    bool accessibility = false;
    bool recording = false;
    bool transcribing = false;
    bool hold = true;
    QString hotkey = QStringLiteral("Правый Ctrl");
    int flowSetups = 0;
    int completions = 0;
    int microphoneWrites = 0;
    int accessibilityWrites = 0;
};

/// Signals a held answer.
class ProbeGate : public QObject {
    Q_OBJECT
public:
    /// Lets the held reads go on; they resume through the event loop.
    void release()
    {
        Q_EMIT released();
        // The signal is not remembered: only reads already waiting wake up, and one begun later
        // needs another release. The second pass serves events posted during the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void released();
};

struct FakeProbeState {
    PermissionProbe::MicrophoneStatus microphone = PermissionProbe::MicrophoneStatus::Authorized;
    bool microphoneAnswer = true;
    bool accessibility = false;
    bool notifications = true;
    bool enableSucceeds = true;
    QString unavailableNotice;
    /// Reads wait for gate.released() while set.
    bool holdReads = false;
    ProbeGate gate;
    int accessibilityReads = 0;
    int enables = 0;
    int microphoneRequests = 0;
};

class FakePermissionProbe final : public PermissionProbe {
public:
    explicit FakePermissionProbe(std::shared_ptr<FakeProbeState> state) : m_state(std::move(state)) {}

    MicrophoneStatus microphoneStatus() override { return m_state->microphone; }
    QCoro::Task<MicrophoneStatus> readMicrophone() override { co_return m_state->microphone; }
    QCoro::Task<bool> requestMicrophone() override
    {
        auto state = m_state;
        ++state->microphoneRequests;
        state->microphone = state->microphoneAnswer ? MicrophoneStatus::Authorized : MicrophoneStatus::Denied;
        co_return state->microphoneAnswer;
    }
    QCoro::Task<bool> readAccessibility() override
    {
        // The coroutine works on its own copy of the pointer, so after the wait it needs no member
        // of the probe and the state cannot vanish.
        auto state = m_state;
        ++state->accessibilityReads;
        if (state->holdReads)
            co_await qCoro(&state->gate, &ProbeGate::released);
        // Read after the wait: the answer is the value at release, not at the call.
        co_return state->accessibility;
    }
    QCoro::Task<bool> enableAccessibility() override
    {
        auto state = m_state;
        ++state->enables;
        if (state->enableSucceeds)
            state->accessibility = true;
        co_return state->enableSucceeds;
    }
    QString accessibilityUnavailableNotice() const override { return m_state->unavailableNotice; }
    QCoro::Task<bool> readNotifications() override
    {
        auto state = m_state;
        if (state->holdReads)
            co_await qCoro(&state->gate, &ProbeGate::released);
        co_return state->notifications;
    }

private:
    std::shared_ptr<FakeProbeState> m_state;
};

} // namespace vesko::onboarding::test
