#pragma once
// @brief What a test does on the Wayland test desktop (scripts/test-desktop-wayland) as a
// person would: keys through the compositor and a look at the whole screen.
//
// Headless compositors have no keyboard of their own: GNOME's Mutter takes keys through its
// RemoteDesktop D-Bus API, KWin through its fake input protocol (allowed by the test desktop).
// The first key of a new input device is thrown away: the compositor sets the seat up on it.
//
// Mutter hands a virtual key on to the client at its next frame, with the modifiers as they are
// by then: keys sent within one frame reach the client with the last key's modifiers (Ctrl
// pressed and let go before the V between them is handled types a plain "v"). Its keys go a
// little more than a frame apart, as a person's do.
//
// A new XWayland window says it is active (the X focus) before XWayland has made its Wayland
// surface and Mutter has moved the keyboard to it; a key pressed in between is held when the
// keyboard arrives, which X takes as a key already down: no press at all. Before the hotkey, a
// test waits until XWayland takes keys (waitUntilXWaylandTakesKeys).
//
//   WaylandKeyboard keys;
//   ASSERT_TRUE(keys.isAvailable()) << keys.error();
//   keys.press(WaylandKeyboard::rightControl);  ...  keys.release(WaylandKeyboard::rightControl);
//   QImage screen = waylandScreenshot();

#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <set>

namespace vesko::e2e {

/// The desktop the test runs under ("gnome", "plasma"), empty outside the Wayland test desktop.
QString waylandCompositor();

/// The desktop portal files the Wayland tests need and this machine lacks ("" when none):
/// the tests' package list installs them; a machine without them skips those tests.
QString missingDesktopPortals(const QString &compositor);

/// Keys into the Wayland session by evdev code (the X keycode minus 8).
class WaylandKeyboard {
public:
    static constexpr unsigned rightControl = 97;
    static constexpr unsigned leftControl = 29;
    static constexpr unsigned leftShift = 42;
    static constexpr unsigned keyV = 47;

    WaylandKeyboard();
    /// Lets go of every key it still holds.
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard &) = delete;
    WaylandKeyboard &operator=(const WaylandKeyboard &) = delete;

    bool isAvailable() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    /// Sends the key and waits until the compositor has taken it.
    bool press(unsigned code);
    bool release(unsigned code);
    bool tap(unsigned code);
    /// `code` tapped while `modifier` is held.
    bool chord(unsigned modifier, unsigned code);
    /// Taps left Shift until `witness` sees XWayland take one: the keyboard is then in an
    /// XWayland window. False when it never is within `timeout`.
    bool waitUntilXWaylandTakesKeys(const class XRawKeyWitness &witness, std::chrono::milliseconds timeout);
    /// Moves the pointer to `x`, `y` of the desktop (where it puts a new window: its monitor).
    bool movePointerTo(double x, double y);

private:
    bool send(unsigned code, bool down);
    bool sendToMutter(unsigned code, bool down);
    bool sendToKwin(unsigned code, bool down);
    bool openMutter();
    bool openKwin();
    /// A round trip on the compositor's socket: what was sent before has been handled.
    bool kwinRoundTrip();

    QString m_compositor;
    QString m_error;
    QString m_session;      // Mutter's remote-desktop session
    int m_socket = -1;      // KWin's Wayland connection
    unsigned m_fakeInput = 0;
    unsigned m_nextId = 0;
    std::set<unsigned> m_held;
};

/// The raw key presses and releases the X server (XWayland) hands out, watched from an X
/// connection of its own: a key the X server had and Vesko did not is told apart from one that
/// never reached XWayland. Times are CLOCK_MONOTONIC, as in Vesko's log ("%{time boot}").
class XRawKeyWitness {
public:
    XRawKeyWitness();
    ~XRawKeyWitness();
    XRawKeyWitness(const XRawKeyWitness &) = delete;
    XRawKeyWitness &operator=(const XRawKeyWitness &) = delete;

    bool isWatching() const { return m_watching; }
    /// The presses of evdev `code` seen so far.
    int presses(unsigned code) const;
    /// What it saw: "press 105 at 123.456" lines.
    QString seen() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_watching = false;
};

/// Now on CLOCK_MONOTONIC, in seconds: the clock of Vesko's log lines.
double monotonicSeconds();

namespace detail {
/// The answer of a portal request, on the request object the call names.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QVariantMap results;

public Q_SLOTS:
    void take(uint response, const QVariantMap &values)
    {
        code = response;
        results = values;
    }
};
} // namespace detail

/// The whole screen as the compositor shows it (GNOME: the Screenshot portal; KWin: its
/// ScreenShot2 API); null with `error` said when it could not be had.
QImage waylandScreenshot(QString *error = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15));

/// Saves waylandScreenshot() as <build>/screenshots/<name>.png; false when nothing was saved.
bool saveWaylandScreenshot(const QString &name, QString *error = nullptr);

} // namespace vesko::e2e
