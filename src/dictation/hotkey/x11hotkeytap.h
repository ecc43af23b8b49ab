#pragma once
// @brief The hotkey tap of an X11 session.
//
// Runs on its own thread ("Vesko hotkey tap") with its own XCB connection:
// - XInput2 raw key events on the root window report every key press and release, whatever
//   holds the keyboard. They serve modifier-only hotkeys (which are never held back), the
//   release of a chord, and the check for a modifier-only hotkey used in a shortcut.
// - Synchronous passive grabs catch the chord hotkey, Esc (only while cancellation is on) and
//   the paste chord Ctrl+Shift+V. The keyboard freezes on such a press until the sink decides:
//   a passed key is replayed to the focused window, a taken one is swallowed together with its
//   repeats and its release.
// A broken connection turns the tap invalid; the manager then rebuilds it.
//
// @note Only the configured keys and the modifiers are remembered; other keys are handed to
// the sink for the shortcut check and forgotten.

#include "hotkeytap.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace vesko::hotkey {

class X11KeyboardGrabProbe;

class X11HotkeyTap final : public HotkeyTap {
public:
    /// `display` empty: $DISPLAY.
    explicit X11HotkeyTap(QByteArray display = {});
    ~X11HotkeyTap() override;

    bool start(HotkeyTapSink &sink) override;
    void stop() override;
    TapHealth health() const override;
    void enable() override {}
    void configure(const TapConfiguration &configuration) override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint64_t currentFlags() const override;
    std::uint16_t pasteKeyCode() const override;
    std::function<std::optional<QString>()> secureInputProbe() const override;

    /// Waits until the tap thread has put the grabs of the last configuration in place.
    bool waitUntilConfigured(std::chrono::milliseconds timeout) const;
    /// Severs the connection as a failing X server would (tests of the rebuild).
    void breakConnectionForTesting();

    struct Worker;

private:
    QByteArray m_display;
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<X11KeyboardGrabProbe> m_grabProbe;
    TapConfiguration m_configuration;
};

} // namespace vesko::hotkey
