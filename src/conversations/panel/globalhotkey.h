#pragma once
// @brief The global hot keys of conversations: Ctrl+Alt+R starts or finishes a recording,
// Ctrl+Alt+M marks a moment.
//
// Each `GlobalHotKey` holds one registration of a stored key code (a physical key
// position) with Command+Option, that is Ctrl+Alt on Linux. A registration the system refuses
// (another client holds the chord) gives no object and is not reported: the key is simply
// missing. A press schedules its action on the main thread, looked up by identifier at that
// time. Main thread only.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vesko {

namespace hotkey {
class PortalPresence;
}

/// Where the hot keys are registered: passive key grabs on the X root window, or the desktop's
/// GlobalShortcuts portal in a Wayland session; a fake in tests. Presses are reported through
/// `GlobalHotKey::pressed`.
class GlobalHotKeyGrabs {
public:
    virtual ~GlobalHotKeyGrabs() = default;
    /// A key `id` may grab later, with the text the desktop's shortcut settings show for it.
    /// A portal binds every declared key together, so the person is asked once.
    virtual void declare(std::uint16_t keyCode, std::uint32_t id, const QString &description)
    {
        (void)keyCode;
        (void)id;
        (void)description;
    }
    /// Grabs the key with Ctrl+Alt for `id`; false when refused or unavailable.
    virtual bool grab(std::uint16_t keyCode, std::uint32_t id) = 0;
    virtual void ungrab(std::uint32_t id) = 0;
    /// False once the grabs lost their key source for good (the portal closed its session).
    virtual bool isAvailable() const { return true; }
    /// False where a press reaches only some windows (an X grab in a Wayland session hears
    /// the keys of X clients only).
    virtual bool reachesEveryWindow() const { return true; }
};

class GlobalHotKey {
public:
    /// The registration, or none when the system refuses it.
    static std::unique_ptr<GlobalHotKey> make(std::uint16_t keyCode, std::uint32_t id, std::function<void()> handler);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey &) = delete;
    GlobalHotKey &operator=(const GlobalHotKey &) = delete;

    std::uint32_t id() const { return m_id; }

    /// Names a key a later `make` may register (see `GlobalHotKeyGrabs::declare`).
    static void declare(std::uint16_t keyCode, std::uint32_t id, const QString &description);

    /// A press of the key registered under `id`: its action runs on a later pass of the main
    /// thread's event loop. Safe from any thread.
    static void pressed(std::uint32_t id);
    /// Runs the action recorded under `id`; an unknown id does nothing.
    static void fire(std::uint32_t id);

    /// Whether this session can have global hot keys at all: the GlobalShortcuts portal in a
    /// Wayland session (until it closes the session), else an X display.
    static bool available();
    /// Whether the keys work in every window now, not in X windows only.
    static bool reachesEveryWindow();
    /// The notice shown where the keys cannot work.
    static QString unavailableNotice();

    /// Replaces the grabs for the rest of the process (tests); none: back to the session's own.
    static void setGrabsForTesting(std::unique_ptr<GlobalHotKeyGrabs> grabs);

private:
    explicit GlobalHotKey(std::uint32_t id) : m_id(id) {}
    std::uint32_t m_id;
};

/// The X11 grabs over their own XCB connection, read on the main thread; `display` empty:
/// $DISPLAY. Null when no X display can be opened.
std::unique_ptr<GlobalHotKeyGrabs> makeX11HotKeyGrabs(const QByteArray &display = {});

/// The grabs of a Wayland session: the X11 grabs at once, replaced by the GlobalShortcuts
/// portal's when the bus answers that it offers one (the keys declared and grabbed so far
/// follow). Main thread.
class SessionHotKeyGrabs final : public GlobalHotKeyGrabs {
public:
    SessionHotKeyGrabs(std::unique_ptr<GlobalHotKeyGrabs> x11, hotkey::PortalPresence &presence,
                       std::function<std::unique_ptr<GlobalHotKeyGrabs>()> makePortal);
    ~SessionHotKeyGrabs() override;

    void declare(std::uint16_t keyCode, std::uint32_t id, const QString &description) override;
    bool grab(std::uint16_t keyCode, std::uint32_t id) override;
    void ungrab(std::uint32_t id) override;
    bool isAvailable() const override;
    bool reachesEveryWindow() const override { return m_portal != nullptr; }

    /// The grabs in use now: the X11 ones until the portal came; null while neither.
    GlobalHotKeyGrabs *active() const { return m_portal ? m_portal.get() : m_x11.get(); }

private:
    void takePortal(std::unique_ptr<GlobalHotKeyGrabs> portal);

    std::unique_ptr<GlobalHotKeyGrabs> m_x11;
    std::unique_ptr<GlobalHotKeyGrabs> m_portal;
    std::unique_ptr<QObject> m_context; // the presence's answer reaches these grabs while they live
    struct Declared {
        std::uint16_t keyCode;
        std::uint32_t id;
        QString description;
    };
    std::vector<Declared> m_declared;
    std::map<std::uint32_t, std::uint16_t> m_grabbed;
};

/// The grabs of this session: on Wayland (WAYLAND_DISPLAY or XDG_SESSION_TYPE) the session
/// grabs following `presence` (the session bus's shared answer when null), else the X11 grabs;
/// null on Wayland without X and without a known portal, or without an X display.
std::unique_ptr<GlobalHotKeyGrabs> makeSessionHotKeyGrabs(hotkey::PortalPresence *presence = nullptr);

} // namespace vesko
