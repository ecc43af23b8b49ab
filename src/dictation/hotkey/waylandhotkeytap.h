#pragma once
// @brief The hotkey of a Wayland session: the X11 tap for XWayland windows, and beside it the
// desktop's GlobalShortcuts portal for native windows where the desktop offers one.
//
// The X11 tap always runs: a present portal never replaces it, since the portal may refuse the
// key (a lone modifier), bind nothing, or belong to another desktop's back end. The portal tap
// runs while the target is a chord it can take. A press that both report (an XWayland window
// while the compositor also fires the portal) reaches the sink once: the source that reported
// it first owns its release.
//
// limitation() tells what does not work in this session: keys typed in native windows never
// reach the X11 tap, so without a bound portal shortcut the hotkey works in XWayland windows
// only.

#include "hotkeytap.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace vesko::hotkey {

class PortalHotkeyTap;
class PortalPresence;

class WaylandHotkeyTap final : public HotkeyTap {
public:
    /// `portal` null: the desktop has no GlobalShortcuts portal (GNOME 43).
    WaylandHotkeyTap(std::unique_ptr<HotkeyTap> x11, std::unique_ptr<PortalHotkeyTap> portal);
    ~WaylandHotkeyTap() override;

    bool start(HotkeyTapSink &sink) override;
    void stop() override;
    TapHealth health() const override { return m_x11->health(); }
    void enable() override { m_x11->enable(); }
    void configure(const TapConfiguration &configuration) override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint64_t currentFlags() const override { return m_x11->currentFlags(); }
    std::uint16_t pasteKeyCode() const override { return m_x11->pasteKeyCode(); }
    std::function<std::optional<QString>()> secureInputProbe() const override { return m_x11->secureInputProbe(); }
    std::optional<HotkeyUnavailability> unavailability() const override { return m_x11->unavailability(); }
    std::optional<HotkeyLimitation> limitation() const override;
    bool limitationKnown() const override { return !m_portalPending; }
    void followLimitation(std::function<void()> changed) override { m_limitationFollower = std::move(changed); }

    /// The portal comes when `presence` answers that the bus offers it, made by `make`; until
    /// then the X11 tap serves alone and no limitation is told.
    void followPresence(PortalPresence &presence, std::function<std::unique_ptr<PortalHotkeyTap>()> make);
    /// Adds the portal tap, started at once when this tap runs.
    void addPortal(std::unique_ptr<PortalHotkeyTap> portal);

    HotkeyTap &x11() { return *m_x11; }
    PortalHotkeyTap *portal() { return m_portal.get(); }

private:
    class Source;
    enum class Owner : int { none, x11, portal };
    bool deliver(Owner from, const KeyEvent &event);
    void startPortal();
    /// The portal's bound and refused states re-announce the limitation.
    void followPortalState();
    void announceLimitation();

    std::unique_ptr<HotkeyTap> m_x11;
    std::unique_ptr<PortalHotkeyTap> m_portal;
    std::unique_ptr<Source> m_x11Source;
    std::unique_ptr<Source> m_portalSource;
    HotkeyTapSink *m_sink = nullptr;
    std::atomic<std::uint16_t> m_targetKeyCode{kDefaultKeyCode};
    /// Which source reported the press of the target that is down now.
    std::atomic<Owner> m_pressOwner{Owner::none};
    bool m_portalStarted = false;
    bool m_portalPending = false;
    TapConfiguration m_configuration;
    bool m_configured = false;
    std::unique_ptr<QObject> m_presenceContext; // the presence's answer reaches this tap while it lives
    std::optional<HotkeyLimitation> m_announced;
    bool m_announcedKnown = true;
    std::function<void()> m_limitationFollower;
};

/// The chord nearest a lone modifier, offered where only chords can be global: the modifier
/// with Alt (Ctrl with Alt for Alt itself) and D. A chord is returned as it is.
Hotkey nearestChord(const Hotkey &hotkey);

} // namespace vesko::hotkey
