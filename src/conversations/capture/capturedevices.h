#pragma once
// @brief What the conversation recorder needs of the machine's sound: the microphone stream,
// the call audio, and the facts about devices and other recording applications. The PulseAudio
// layer (pulsecapture.h) implements them; tests script them.

#include "micconverter.h"

#include <audio/audioinputinventory.h>
#include <support/jsoncoding.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesko {

/// A device as the capture log names it.
struct CaptureDeviceFacts {
    QString name = QStringLiteral("?");
    QString kind = QStringLiteral("другой"); ///< "Bluetooth", "встроенный", "USB", "виртуальный", …
    double rate = 0;
    bool operator==(const CaptureDeviceFacts &) const = default;
};

/// The kind label of a transport code.
QString captureKindLabel(std::uint32_t transport);

/// The microphone: one record stream on one input device at the device's own rate and
/// channel map.
class ConversationMicrophone {
public:
    struct Format {
        double rate = 0;
        std::uint32_t channels = 0;
    };
    virtual ~ConversationMicrophone() = default;
    /// The device the next start opens; nothing: the system default input.
    virtual std::optional<AudioDeviceID> currentDevice() = 0;
    /// Throws when the device cannot be used; the current one stays.
    virtual void selectDevice(const AudioInputDevice &device) = 0;
    /// The current device's format (rate 0 when there is none).
    virtual Format format() = 0;
    /// Opens the stream. `block` runs on the audio thread for every block; `changed` (any
    /// thread) when the stream was moved, suspended or failed. Throws when it cannot open.
    virtual void start(std::function<void(const MicrophoneBlock &)> block, std::function<void()> changed) = 0;
    /// Closes the stream; no block follows once it returns.
    virtual void stop() = 0;
};

/// The machine's audio facts the recorder reads at start, on changes and every 2 s.
class ConversationAudioSystem {
public:
    virtual ~ConversationAudioSystem() = default;
    virtual std::vector<AudioInputDevice> inputDevices() = 0;
    virtual std::optional<AudioDeviceID> defaultInput() = 0;
    /// Built-in microphones are to be avoided (the lid is closed or only external screens).
    virtual bool avoidBuiltIn() = 0;
    /// The default output plays on speakers (not Bluetooth, not a headphones port); a failed
    /// query counts as speakers.
    virtual bool outputIsSpeakers() = 0;
    virtual CaptureDeviceFacts input(std::optional<AudioDeviceID> device) = 0;
    /// Nothing when there is no default output.
    virtual std::optional<CaptureDeviceFacts> output() = 0;
    /// Other applications recording a microphone now (not a monitor), by identity or "pid N".
    virtual QStringList microphoneUsers() = 0;
};

/// The call's audio as 16 kHz mono, with its own watchdog and rebuilds.
class ConversationCallAudio {
public:
    using Event = std::function<void(const std::string &kind, json::Json fields)>;
    virtual ~ConversationCallAudio() = default;
    /// Set before start.
    virtual void setEvent(Event event) = 0;
    virtual void setOutputChanged(std::function<void()> changed) = 0;
    /// Throws conversationError when the call audio cannot be opened.
    virtual void start(std::function<void(std::vector<float>)> receive) = 0;
    virtual void stop() = 0;
    virtual void checkWatchdog() = 0;
    virtual bool running() const = 0;
    virtual void requestRebuild(const QString &reason, bool resetClock) = 0;
};

} // namespace vesko
