/*
 * Lets a conversation recording run with no audio hardware. The fake microphone and the fake call
 * audio keep everything in a state struct held by shared_ptr, so a test that keeps its own pointer
 * can push sound through the stored callbacks and read counters, even after the recorder has
 * destroyed the device. Those sound callbacks exist between a successful start and the next stop.
 * The fake audio system has no separate state: its public fields are the answers it gives. The
 * echo canceller appends the far end it is handed to a shared vector.
 */
#pragma once
// Scripted devices for the conversation recorder: a microphone whose blocks the test hands
// in, the machine's audio facts as plain fields, and call audio the test feeds.
#include "capturedevices.h"
#include "callaudiotap.h"
#include "echocanceller.h"

#include <conversations/records/conversationerror.h>

#include <atomic>
#include <mutex>

namespace vesko::test {

// `block` and `changed` are empty before the first successful start and after a stop. Calling an
// empty std::function throws std::bad_function_call, so a test checks them or calls them only
// while the microphone runs.
struct FakeMicrophoneState {
    ConversationMicrophone::Format format{16000, 1};
    std::optional<AudioDeviceID> current = 1;
    std::vector<AudioDeviceID> selected;
    int starts = 0;
    int stops = 0;
    int failStarts = 0; ///< starts still to fail
    bool failSelect = false;
    std::function<void(const MicrophoneBlock &)> block;
    std::function<void()> changed;
};

class FakeMicrophone final : public ConversationMicrophone {
public:
    explicit FakeMicrophone(std::shared_ptr<FakeMicrophoneState> state)
        : m_state(std::move(state))
    {
    }
    std::optional<AudioDeviceID> currentDevice() override { return m_state->current; }
    void selectDevice(const AudioInputDevice &device) override
    {
        // The refusal comes before both writes, so a failed selection leaves `current` and
        // `selected` as they were.
        if (m_state->failSelect)
            throw conversationError(QStringLiteral("Устройство не выбрано"));
        m_state->selected.push_back(device.id);
        m_state->current = device.id;
    }
    Format format() override { return m_state->format; }
    void start(std::function<void(const MicrophoneBlock &)> block, std::function<void()> changed) override
    {
        // Failed attempts count too. With failStarts = 2 the first two calls throw and store no
        // callbacks; the third stores them, and `starts` is then 3.
        ++m_state->starts;
        if (m_state->failStarts > 0) {
            --m_state->failStarts;
            throw conversationError(QStringLiteral("Поток не открылся"));
        }
        m_state->block = std::move(block);
        m_state->changed = std::move(changed);
    }
    void stop() override
    {
        ++m_state->stops;
        // Clearing the callbacks also destroys whatever they captured, so the state, which may
        // outlive the recorder, does not keep the recorder's objects alive.
        m_state->block = nullptr;
        m_state->changed = nullptr;
    }

private:
    std::shared_ptr<FakeMicrophoneState> m_state;
};

class FakeCaptureSystem final : public ConversationAudioSystem {
public:
    std::vector<AudioInputDevice> devices{AudioInputDevice::make(1, QStringLiteral("mic-1"), QStringLiteral("Микрофон"), AudioTransport::usb)};
    std::optional<AudioDeviceID> defaultID = 1;
    bool avoid = false;
    // Atomic, so a test can switch between speakers and headphones while another thread is asking.
    std::atomic<bool> speakers{true};
    QStringList users;
    std::optional<CaptureDeviceFacts> outputFacts = CaptureDeviceFacts{QStringLiteral("Колонки"), QStringLiteral("встроенный"), 48000};
    // Guards `users` alone. A test that changes the list while a recording is running takes this
    // lock first.
    std::mutex lock;

    std::vector<AudioInputDevice> inputDevices() override { return devices; }
    std::optional<AudioDeviceID> defaultInput() override { return defaultID; }
    bool avoidBuiltIn() override { return avoid; }
    bool outputIsSpeakers() override { return speakers; }
    CaptureDeviceFacts input(std::optional<AudioDeviceID> device) override
    {
        // No device, or an ID that is not in `devices`, falls through to default facts instead of
        // failing.
        for (const auto &d : devices) {
            if (device && d.id == *device)
                return {d.name, QStringLiteral("USB"), 48000};
        }
        return {};
    }
    std::optional<CaptureDeviceFacts> output() override
    {
        // Empty `outputFacts` means no output at all and wins over `speakers`. Otherwise speakers
        // = false swaps the configured facts for fixed Bluetooth headphones.
        if (outputFacts && !speakers)
            return CaptureDeviceFacts{QStringLiteral("Наушники"), QStringLiteral("Bluetooth"), 48000};
        return outputFacts;
    }
    QStringList microphoneUsers() override
    {
        std::lock_guard guard(lock);
        return users;
    }
};

struct FakeCallAudioState {
    bool failStart = false;
    bool running = false;
    int stops = 0;
    QStringList rebuilds;
    std::function<void(std::vector<float>)> receive;
    ConversationCallAudio::Event event;
    std::function<void()> outputChanged;
};

class FakeCallAudio final : public ConversationCallAudio {
public:
    explicit FakeCallAudio(std::shared_ptr<FakeCallAudioState> state)
        : m_state(std::move(state))
    {
    }
    void setEvent(Event event) override { m_state->event = std::move(event); }
    void setOutputChanged(std::function<void()> changed) override { m_state->outputChanged = std::move(changed); }
    void start(std::function<void(std::vector<float>)> receive) override
    {
        // Unlike the microphone's countdown, this flag keeps failing each start until the test
        // clears it, and `running` stays false meanwhile.
        if (m_state->failStart)
            throw conversationError(QStringLiteral("Не удалось подключиться к звуку звонка (5)"));
        m_state->receive = std::move(receive);
        m_state->running = true;
    }
    void stop() override
    {
        ++m_state->stops;
        m_state->running = false;
        // Only the sound callback is dropped. `event` and `outputChanged` come from their own
        // setters, not from start(), and so survive a stop.
        m_state->receive = nullptr;
    }
    void checkWatchdog() override {}
    bool running() const override { return m_state->running; }
    // Only the reason is noted. Nothing restarts by itself, so a test drives what follows through
    // the callbacks.
    void requestRebuild(const QString &reason, bool) override { m_state->rebuilds.append(reason); }

private:
    std::shared_ptr<FakeCallAudioState> m_state;
};

/// Records what the cancellers of a recording were handed.
class FakeEchoCanceller final : public ConversationEchoCanceller {
public:
    explicit FakeEchoCanceller(std::shared_ptr<std::vector<float>> farEnd)
        : m_farEnd(std::move(farEnd))
    {
    }
    void process(std::vector<float> &mic, const std::vector<float> &farEnd) override
    {
        m_farEnd->insert(m_farEnd->end(), farEnd.begin(), farEnd.end());
        // Needs a far end at least as long as the microphone block. The plain subtraction makes
        // results easy to predict: a microphone sample of 0.5 with a far end of 0.25 leaves 0.25.
        for (std::size_t i = 0; i < mic.size(); ++i)
            mic[i] -= farEnd[i];
    }

private:
    std::shared_ptr<std::vector<float>> m_farEnd;
};

} // namespace vesko::test
