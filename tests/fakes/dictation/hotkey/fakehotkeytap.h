#pragma once
// @brief A tap for tests: events are sent by hand, from any thread, and the health, the key
// state and the start result are set by the test.
//
//   auto tap = std::make_unique<FakeHotkeyTap>();
//   auto *fake = tap.get();
//   HotkeyManager manager(std::move(tap), clock);
//   manager.startEventTap();
//   fake->pressModifier(54, kCtrl);   // right Ctrl down: onKeyDown is posted

#include "hotkeytap.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace vesko::hotkey {

class FakeHotkeyTap final : public HotkeyTap {
public:
    bool start(HotkeyTapSink &sink) override;
    void stop() override;
    TapHealth health() const override;
    void enable() override;
    void configure(const TapConfiguration &configuration) override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint64_t currentFlags() const override;
    std::uint16_t pasteKeyCode() const override { return m_pasteKeyCode; }
    std::function<std::optional<QString>()> secureInputProbe() const override;
    /// What the secure-input probe answers from now on; the probe counts its calls.
    void setSecureInputOwner(std::optional<QString> owner);
    int secureInputProbes() const { return m_secureInputProbes->load(); }

    /// Hands one event to the sink on the calling thread; returns whether it was swallowed.
    /// Without a running tap nothing is delivered and the event passes.
    bool send(const KeyEvent &event);
    bool keyDown(std::uint16_t keyCode, std::uint64_t flags = 0, bool autorepeat = false);
    bool keyUp(std::uint16_t keyCode, std::uint64_t flags = 0);
    /// A modifier key goes down or up: updates the flags and sends flags-changed.
    bool pressModifier(std::uint16_t keyCode);
    bool releaseModifier(std::uint16_t keyCode);
    /// Marks a key as down or up in the key state without sending anything (a lost event).
    void setKeyDown(std::uint16_t keyCode, bool down);

    void setStartSucceeds(bool succeeds) { m_startSucceeds = succeeds; }
    void setHealth(TapHealth health) { m_health = health; }
    void setPasteKeyCode(std::uint16_t keyCode) { m_pasteKeyCode = keyCode; }

    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }
    int enableCount() const { return m_enables; }
    bool running() const { return m_sink.load() != nullptr; }
    TapConfiguration configuration() const;

private:
    std::atomic<HotkeyTapSink *> m_sink{nullptr};
    std::atomic<bool> m_startSucceeds{true};
    std::atomic<TapHealth> m_health{TapHealth::enabled};
    std::atomic<int> m_starts{0}, m_stops{0}, m_enables{0};
    std::uint16_t m_pasteKeyCode = kVKeyCode;
    mutable std::mutex m_mutex;
    std::set<std::uint16_t> m_down;
    TapConfiguration m_configuration;
    struct SecureInput {
        std::mutex mutex;
        std::optional<QString> owner;
    };
    std::shared_ptr<SecureInput> m_secureInput = std::make_shared<SecureInput>();
    std::shared_ptr<std::atomic<int>> m_secureInputProbes = std::make_shared<std::atomic<int>>(0);
};

} // namespace vesko::hotkey
