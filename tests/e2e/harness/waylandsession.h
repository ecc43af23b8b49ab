#pragma once
// @brief What a test does on the Wayland test desktop (scripts/test-desktop-wayland) as a
// person would: keys through the compositor and a look at the whole screen.
//
// Headless compositors have no keyboard of their own: GNOME's Mutter takes keys through its
// RemoteDesktop D-Bus API, KWin through its fake input protocol (allowed by the test desktop).
// The first key of a new input device is thrown away: the compositor sets the seat up on it.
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
#include <optional>
#include <set>

namespace vesko::e2e {

/// The desktop the test runs under ("gnome", "plasma"), empty outside the Wayland test desktop.
QString waylandCompositor();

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
