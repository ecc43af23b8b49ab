#pragma once
// @brief Who keeps key combinations from us on an X display. While another client holds an
// active keyboard grab (a password prompt, a locked screen, a game), the passive grab of a
// chord hotkey never fires. A keyboard grab of our own answers AlreadyGrabbed then; it is
// stamped in the future, so it never holds the keyboard itself. The application is named
// after the active window (`_NET_WM_NAME`, else WM_NAME, else the class of WM_CLASS), where
// the grabbing prompt normally is, else "другое приложение".
//
// @note One call at a time, from any thread (the hotkey manager probes off the main thread).
// The connection is opened on the first probe and kept.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace vesko::hotkey {

class X11KeyboardGrabProbe {
public:
    /// `display` empty: $DISPLAY.
    explicit X11KeyboardGrabProbe(QByteArray display = {});
    ~X11KeyboardGrabProbe();
    X11KeyboardGrabProbe(const X11KeyboardGrabProbe &) = delete;
    X11KeyboardGrabProbe &operator=(const X11KeyboardGrabProbe &) = delete;

    /// None while no other client grabs the keyboard (a grab while our own window is active
    /// counts as ours), or without a display.
    std::optional<QString> grabOwner();
    /// Whether another client grabs the keyboard now.
    bool keyboardGrabbedElsewhere();

    /// The name for a grabbing application that cannot be named.
    static QString unnamedApplication() { return QStringLiteral("другое приложение"); }
    static constexpr qsizetype kMaxNameLength = 80;
    /// The name of a window from its _NET_WM_NAME, WM_NAME and WM_CLASS properties (any bytes).
    static QString nameOfWindow(const QByteArray &netWmName, const QByteArray &wmName, const QByteArray &wmClass);

private:
    bool connect();
    /// The server's time now, from a property change on our own window.
    std::optional<std::uint32_t> serverTime();
    /// The active window's name (empty: unnamed); none when the window is our own.
    std::optional<QString> activeWindowName();

    std::mutex m_mutex;
    QByteArray m_display;
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_clockWindow = 0;
};

} // namespace vesko::hotkey
