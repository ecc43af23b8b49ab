#pragma once
// @brief The platform side of the hotkey: something that sees the session's key events.
//
// A tap runs on its own thread and hands every relevant key event, already translated into
// the stored key space, to its sink, which answers whether the event is swallowed. The X11
// tap (x11hotkeytap.h) is the real one; FakeHotkeyTap (fakehotkeytap.h) drives the manager in
// tests; UnavailableHotkeyTap reports why a session has no global key access.

#include "hotkeydecision.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vesko::hotkey {

/// What the tap must watch and which keys it must be able to hold back.
struct TapConfiguration {
    std::uint16_t targetKeyCode = kDefaultKeyCode;
    std::uint64_t targetModifiers = kDefaultModifiers;
    bool cancellationEnabled = false;
    bool operator==(const TapConfiguration &) const = default;
};

enum class TapHealth { enabled, disabled, invalid };

/// Why a session has no global hotkey at all.
enum class HotkeyUnavailability {
    waylandWithoutShortcutPortal,
    /// The portal takes chords only; the configured key is a lone modifier.
    modifierOnlyOnWayland,
    noDisplay,
    /// The portal closed the session of the hotkey (the service went away or revoked it).
    shortcutPortalClosed,
};

/// What a working hotkey cannot do in this session: on Wayland the X11 tap sees only the
/// keys typed in XWayland windows.
enum class HotkeyLimitation {
    /// No GlobalShortcuts portal (GNOME 43): only the desktop's own shortcut reaches native windows.
    x11WindowsOnlyWithoutPortal,
    /// A lone modifier, which no portal takes: a chord would work everywhere.
    x11WindowsOnlyForLoneModifier,
    /// The portal did not bind the chord (refused, failed, or bound nothing).
    x11WindowsOnlyPortalRefused,
};

class HotkeyTapSink {
public:
    /// Called on the tap thread for each event; true swallows it.
    virtual bool handleTapEvent(const KeyEvent &event) = 0;
    /// Main thread. The tap lost its key source for good; its `unavailability()` says why.
    virtual void handleTapLost() {}
    /// Main thread. The tap's `limitation()` changed.
    virtual void handleTapLimitationChanged() {}

protected:
    ~HotkeyTapSink() = default;
};

class HotkeyTap {
public:
    virtual ~HotkeyTap() = default;

    /// Main thread. Creates the tap and starts delivering to `sink`; false when it cannot.
    virtual bool start(HotkeyTapSink &sink) = 0;
    /// Main thread. Stops delivering; the tap thread is gone when it returns.
    virtual void stop() = 0;
    virtual TapHealth health() const = 0;
    /// Re-enables a tap in the disabled state.
    virtual void enable() = 0;
    /// Any thread; takes effect on the tap thread shortly after.
    virtual void configure(const TapConfiguration &configuration) = 0;

    /// Whether a key of the stored space is down now (the session's own key state).
    virtual bool isKeyDown(std::uint16_t keyCode) const = 0;
    /// The stored-space modifier flags held now.
    virtual std::uint64_t currentFlags() const = 0;
    /// The key that types "v" in the current layout (9 when none does).
    virtual std::uint16_t pasteKeyCode() const { return kVKeyCode; }
    /// Names the application that holds the keyboard so that chords cannot arrive (none while
    /// nobody does). The function may outlive the tap and runs on a worker thread, one call at
    /// a time; empty where the platform cannot tell.
    virtual std::function<std::optional<QString>()> secureInputProbe() const { return {}; }
    /// Set when this session can never have a global hotkey.
    virtual std::optional<HotkeyUnavailability> unavailability() const { return std::nullopt; }
    /// What the running hotkey cannot reach in this session; none where it reaches every window.
    virtual std::optional<HotkeyLimitation> limitation() const { return std::nullopt; }
    /// Main thread. False while the session is still being asked what it gives (whether the
    /// desktop has a shortcut portal): limitation() may change once it answers.
    virtual bool limitationKnown() const { return true; }
    /// Main thread. `changed` runs each time limitation() or limitationKnown() changes, whether
    /// the tap runs or not, so that what the hotkey reaches is told before it is armed.
    virtual void followLimitation(std::function<void()> changed) { (void)changed; }
};

/// The tap of a session without global key access: it never starts.
class UnavailableHotkeyTap final : public HotkeyTap {
public:
    explicit UnavailableHotkeyTap(HotkeyUnavailability reason)
        : m_reason(reason)
    {
    }
    bool start(HotkeyTapSink &) override { return false; }
    void stop() override {}
    TapHealth health() const override { return TapHealth::invalid; }
    void enable() override {}
    void configure(const TapConfiguration &) override {}
    bool isKeyDown(std::uint16_t) const override { return false; }
    std::uint64_t currentFlags() const override { return 0; }
    std::optional<HotkeyUnavailability> unavailability() const override { return m_reason; }

private:
    HotkeyUnavailability m_reason;
};

} // namespace vesko::hotkey
