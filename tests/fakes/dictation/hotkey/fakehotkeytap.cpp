/*
 * Stands in for the keyboard tap by handing events straight to the sink given to start(), on the
 * caller's thread. The key helpers update the set of held keys before sending, so a sink that
 * queries the tap while handling an event sees the new state. One mutex guards that set and the
 * configuration; the sink, health and counters are atomics.
 */
#include "fakehotkeytap.h"

namespace vesko::hotkey {

std::function<std::optional<QString>()> FakeHotkeyTap::secureInputProbe() const
{
    // Captures the shared state rather than this, so a probe still works after the tap is
    // destroyed.
    return [state = m_secureInput, calls = m_secureInputProbes] {
        ++*calls;
        std::lock_guard lock(state->mutex);
        return state->owner;
    };
}

void FakeHotkeyTap::setSecureInputOwner(std::optional<QString> owner)
{
    std::lock_guard lock(m_secureInput->mutex);
    m_secureInput->owner = std::move(owner);
}

bool FakeHotkeyTap::start(HotkeyTapSink &sink)
{
    // Failed attempts count too, but leave the sink and health as they were.
    ++m_starts;
    if (!m_startSucceeds)
        return false;
    m_health = TapHealth::enabled;
    m_sink = &sink;
    return true;
}

void FakeHotkeyTap::stop()
{
    ++m_stops;
    m_sink = nullptr;
}

TapHealth FakeHotkeyTap::health() const { return m_health; }

void FakeHotkeyTap::enable()
{
    ++m_enables;
    // Only a disabled tap recovers; other health values stay.
    if (m_health == TapHealth::disabled)
        m_health = TapHealth::enabled;
}

void FakeHotkeyTap::configure(const TapConfiguration &configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = configuration;
}

TapConfiguration FakeHotkeyTap::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

bool FakeHotkeyTap::isKeyDown(std::uint16_t keyCode) const
{
    std::lock_guard lock(m_mutex);
    return m_down.count(keyCode) > 0;
}

std::uint64_t FakeHotkeyTap::currentFlags() const
{
    std::lock_guard lock(m_mutex);
    std::uint64_t flags = 0;
    // Held keys that are not modifiers add 0.
    for (auto code : m_down)
        flags |= modifierFlags(code).value_or(0);
    return flags;
}

void FakeHotkeyTap::setKeyDown(std::uint16_t keyCode, bool down)
{
    std::lock_guard lock(m_mutex);
    if (down)
        m_down.insert(keyCode);
    else
        m_down.erase(keyCode);
}

bool FakeHotkeyTap::send(const KeyEvent &event)
{
    // The pointer is loaded once, so a concurrent stop() cannot null it between the test and the
    // call.
    HotkeyTapSink *sink = m_sink;
    return sink ? sink->handleTapEvent(event) : false;
}

bool FakeHotkeyTap::keyDown(std::uint16_t keyCode, std::uint64_t flags, bool autorepeat)
{
    setKeyDown(keyCode, true);
    return send({EventType::keyDown, keyCode, flags, autorepeat, false});
}

bool FakeHotkeyTap::keyUp(std::uint16_t keyCode, std::uint64_t flags)
{
    setKeyDown(keyCode, false);
    return send({EventType::keyUp, keyCode, flags, false, false});
}

bool FakeHotkeyTap::pressModifier(std::uint16_t keyCode)
{
    setKeyDown(keyCode, true);
    return send({EventType::flagsChanged, keyCode, currentFlags(), false, false});
}

bool FakeHotkeyTap::releaseModifier(std::uint16_t keyCode)
{
    // Removed first, so the event carries only the flags of modifiers still held.
    setKeyDown(keyCode, false);
    return send({EventType::flagsChanged, keyCode, currentFlags(), false, false});
}

} // namespace vesko::hotkey
