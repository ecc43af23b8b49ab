#pragma once
// Input devices, the system default input, the rule that turns the user's microphone choice
// into a device (with the fallback to the built-in or an external microphone), and the
// environment through which the capture worker reaches all of it.

#include "audioinputgraph.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {

class CaptureQueue;

/// The stored choice meaning "follow the system default input".
inline constexpr const char *kSystemDefaultInputUID = "vesko:system-default-input";
/// The user default holding the microphone choice.
inline constexpr const char *kInputDeviceUIDKey = "VeskoMac.inputDeviceUID";

/// Transport kinds as four-character codes.
namespace AudioTransport {
constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
        | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t builtIn = fourcc("bltn");
inline constexpr std::uint32_t bluetooth = fourcc("blue");
inline constexpr std::uint32_t bluetoothLE = fourcc("blea");
inline constexpr std::uint32_t usb = fourcc("usb ");
inline constexpr std::uint32_t thunderbolt = fourcc("thun");
inline constexpr std::uint32_t displayPort = fourcc("dprt");
inline constexpr std::uint32_t hdmi = fourcc("hdmi");
inline constexpr std::uint32_t pci = fourcc("pci ");
inline constexpr std::uint32_t fireWire = fourcc("1394");
inline constexpr std::uint32_t virtualDevice = fourcc("virt");
inline constexpr std::uint32_t aggregate = fourcc("grup");
inline constexpr std::uint32_t unknown = 0;
bool isPhysical(std::uint32_t transport);
} // namespace AudioTransport

struct AudioInputDevice {
    AudioDeviceID id = 0;
    QString uid;
    QString name;
    bool isBuiltIn = false;
    bool isBluetooth = false;
    bool isVirtual = false;
    bool operator==(const AudioInputDevice &) const = default;

    /// Fills the three kind flags from a transport code.
    static AudioInputDevice make(AudioDeviceID id, QString uid, QString name, std::uint32_t transport);
};

/// A device plus whether it substitutes for what the preference asked for.
struct AudioInputRoute {
    AudioInputDevice device;
    bool isFallback = false;
};

struct AudioInputInventory {
    std::vector<AudioInputDevice> devices;
    std::optional<AudioDeviceID> systemDefaultID;
    bool operator==(const AudioInputInventory &) const = default;

    static const AudioInputDevice *device(const std::vector<AudioInputDevice> &devices, std::optional<AudioDeviceID> id);
    static std::vector<AudioInputDevice> externalWiredDevices(const std::vector<AudioInputDevice> &devices);
    static std::optional<AudioInputDevice> fallbackDevice(const std::vector<AudioInputDevice> &devices, bool lidClosed);
    static std::optional<AudioInputRoute> resolve(const std::optional<QString> &preferredUID,
                                                  std::optional<AudioDeviceID> systemDefaultID,
                                                  const std::vector<AudioInputDevice> &devices,
                                                  const std::optional<QString> &pinnedFallbackUID, bool lidClosed);
};

/// What the worker needs of the machine's audio inputs, as closures so tests can script them.
struct AudioInputEnvironment {
    std::function<std::vector<AudioInputDevice>()> devices;
    std::function<std::optional<AudioDeviceID>()> defaultDevice;
    std::function<std::optional<double>(AudioDeviceID)> nominalRate;
    std::function<std::optional<std::uint32_t>(AudioDeviceID)> transport;
    std::function<std::shared_ptr<AudioInputGraph>(AudioDeviceID, CaptureQueue &, GraphMetrics)> makeGraph;
    /// The clamshell test: the lid is closed, or only external displays are active.
    std::function<bool()> lidClosed;
    /// Calls the handler (on any thread) when the device list or the default input changes;
    /// answers a function that removes the observation. May be empty.
    std::function<std::function<void()>(std::function<void()>)> observeSystem;

    /// PulseAudio devices, logind's lid state and the screens.
    static AudioInputEnvironment live();
};

/// The lid state from logind ("LidClosed"); false when logind cannot be asked.
bool isLidClosed();
/// At least one screen is active and each is an external display: none is a built-in panel,
/// nor a screen of unknown kind (a virtual server's), which tells nothing of a closed lid.
bool onlyExternalDisplaysActive();
/// Whether an X output of that name drives an external display.
bool isExternalConnector(const QString &screenName);

} // namespace vesko
