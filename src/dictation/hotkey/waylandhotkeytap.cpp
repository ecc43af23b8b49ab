#include "waylandhotkeytap.h"

#include "logging.h"
#include "portalhotkeytap.h"

VESKO_LOGGING_CATEGORY(lcHotkeyWayland, "Hotkey")

namespace vesko::hotkey {

/// The sink each inner tap delivers to, so that a press is known by where it came from.
class WaylandHotkeyTap::Source final : public HotkeyTapSink {
public:
    Source(WaylandHotkeyTap &owner, Owner name)
        : m_owner(owner)
        , m_name(name)
    {
    }
    bool handleTapEvent(const KeyEvent &event) override { return m_owner.deliver(m_name, event); }
    void handleTapLost() override
    {
        if (m_name == Owner::x11) {
            if (m_owner.m_sink)
                m_owner.m_sink->handleTapLost();
            return;
        }
        // The X11 tap still serves XWayland windows: losing the portal narrows the hotkey only.
        qCWarning(lcHotkeyWayland) << "Portal shortcut lost; the hotkey works in XWayland windows only";
        if (m_owner.m_pressOwner.load() == Owner::portal) {
            m_owner.m_pressOwner = Owner::none;
            if (m_owner.m_sink)
                m_owner.m_sink->handleTapEvent({EventType::keyUp, m_owner.m_targetKeyCode.load(), 0, false, false});
        }
        m_owner.announceLimitation();
    }

private:
    WaylandHotkeyTap &m_owner;
    Owner m_name;
};

WaylandHotkeyTap::WaylandHotkeyTap(std::unique_ptr<HotkeyTap> x11, std::unique_ptr<PortalHotkeyTap> portal)
    : m_x11(std::move(x11))
    , m_portal(std::move(portal))
    , m_x11Source(std::make_unique<Source>(*this, Owner::x11))
    , m_portalSource(std::make_unique<Source>(*this, Owner::portal))
{
    if (m_portal)
        followPortalState();
    m_announced = limitation();
    m_announcedKnown = limitationKnown();
}

void WaylandHotkeyTap::followPortalState()
{
    QObject::connect(m_portal.get(), &PortalHotkeyTap::boundChanged, m_portal.get(), [this](bool) { announceLimitation(); });
    QObject::connect(m_portal.get(), &PortalHotkeyTap::refusedChanged, m_portal.get(), [this](bool) { announceLimitation(); });
}

void WaylandHotkeyTap::followPresence(PortalPresence &presence, std::function<std::unique_ptr<PortalHotkeyTap>()> make)
{
    if (m_portal)
        return;
    m_portalPending = true;
    announceLimitation();
    m_presenceContext = std::make_unique<QObject>();
    presence.whenKnown(m_presenceContext.get(), [this, make = std::move(make)](bool present) {
        m_portalPending = false;
        if (present) {
            qCInfo(lcHotkeyWayland) << "The shortcut portal answered; it comes beside the X11 tap";
            addPortal(make());
        } else {
            announceLimitation();
        }
    });
}

void WaylandHotkeyTap::addPortal(std::unique_ptr<PortalHotkeyTap> portal)
{
    if (m_portal || !portal)
        return;
    m_portal = std::move(portal);
    followPortalState();
    if (m_configured)
        m_portal->configure(m_configuration);
    startPortal();
    announceLimitation();
}

WaylandHotkeyTap::~WaylandHotkeyTap()
{
    m_presenceContext.reset();
    stop();
    // The portal's signals must not reach a half-destroyed tap.
    if (m_portal)
        QObject::disconnect(m_portal.get(), nullptr, m_portal.get(), nullptr);
}

bool WaylandHotkeyTap::start(HotkeyTapSink &sink)
{
    m_sink = &sink;
    if (!m_x11->start(*m_x11Source)) {
        m_sink = nullptr;
        return false;
    }
    startPortal();
    announceLimitation();
    return true;
}

void WaylandHotkeyTap::startPortal()
{
    if (!m_portal || m_portalStarted || !m_sink || m_portal->unavailability())
        return;
    m_portalStarted = m_portal->start(*m_portalSource);
    if (!m_portalStarted)
        qCInfo(lcHotkeyWayland) << "The shortcut portal did not start; the hotkey works in XWayland windows";
}

void WaylandHotkeyTap::stop()
{
    if (m_portal && m_portalStarted)
        m_portal->stop();
    m_portalStarted = false;
    m_x11->stop();
    m_sink = nullptr;
    m_pressOwner = Owner::none;
}

void WaylandHotkeyTap::configure(const TapConfiguration &configuration)
{
    m_configuration = configuration;
    m_configured = true;
    m_targetKeyCode = configuration.targetKeyCode;
    m_x11->configure(configuration);
    if (m_portal) {
        m_portal->configure(configuration);
        // A lone modifier leaves the portal tap down; a chord chosen later starts it.
        if (m_portalStarted && m_portal->unavailability()) {
            m_portal->stop();
            m_portalStarted = false;
        }
        startPortal();
    }
    announceLimitation();
}

bool WaylandHotkeyTap::isKeyDown(std::uint16_t keyCode) const
{
    return m_x11->isKeyDown(keyCode) || (m_portal && m_portal->isKeyDown(keyCode));
}

std::optional<HotkeyLimitation> WaylandHotkeyTap::limitation() const
{
    if (!m_portal)
        return m_portalPending ? std::nullopt : std::optional(HotkeyLimitation::x11WindowsOnlyWithoutPortal);
    if (m_portal->unavailability() == HotkeyUnavailability::modifierOnlyOnWayland)
        return HotkeyLimitation::x11WindowsOnlyForLoneModifier;
    if (m_portal->isRefused() || m_portal->unavailability())
        return HotkeyLimitation::x11WindowsOnlyPortalRefused;
    // Binding: reaches everywhere once bound, and says so only when the portal refuses.
    return std::nullopt;
}

void WaylandHotkeyTap::announceLimitation()
{
    const auto now = limitation();
    if (now == m_announced && limitationKnown() == m_announcedKnown)
        return;
    m_announced = now;
    m_announcedKnown = limitationKnown();
    // Told before the tap is armed too: the onboarding and the settings say what holds.
    if (m_limitationFollower)
        m_limitationFollower();
    if (m_sink)
        m_sink->handleTapLimitationChanged();
}

bool WaylandHotkeyTap::deliver(Owner from, const KeyEvent &event)
{
    HotkeyTapSink *sink = m_sink;
    if (!sink)
        return false;
    const bool targetPress = !event.observeOnly && event.keyCode == m_targetKeyCode.load()
        && (event.type == EventType::keyDown || event.type == EventType::keyUp);
    if (targetPress) {
        if (event.type == EventType::keyDown) {
            Owner expected = Owner::none;
            // The press the other source already reported, seen a second time.
            if (!m_pressOwner.compare_exchange_strong(expected, from) && expected != from)
                return true;
        } else {
            Owner expected = from;
            // The other source's press: its own release decides.
            if (!m_pressOwner.compare_exchange_strong(expected, Owner::none) && expected != Owner::none)
                return true;
        }
    }
    return sink->handleTapEvent(event);
}

Hotkey nearestChord(const Hotkey &hotkey)
{
    const auto flag = modifierFlags(hotkey.keyCode);
    if (!flag)
        return hotkey;
    constexpr std::uint16_t kDKeyCode = 2;
    return {kDKeyCode, (*flag == kAlt || *flag == kFn) ? (kCtrl | kAlt) : (*flag | kAlt)};
}

} // namespace vesko::hotkey
