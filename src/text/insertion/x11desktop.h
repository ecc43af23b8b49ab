#pragma once
// @brief The X11 layers of text insertion: windows and application identities, synthetic
// paste keys through XTest in the current keyboard layout, and the CLIPBOARD selection with
// our own selection owner.
//
// Each layer has its own XCB connection. Identities follow the desktop entries: a window's
// _GTK_APPLICATION_ID, else the entry whose StartupWMClass or file name matches WM_CLASS,
// else the entry whose Exec runs the executable of _NET_WM_PID; the name is Name[ru] or Name.

#include "insertionplatform.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace vesko {

namespace x11 {
/// One desktop entry, as far as identities need it.
struct DesktopEntryIdentity {
    QString id; // file name without ".desktop"
    QString name;
    QString startupWMClass;
    QString execBinary;
};
/// Reads the desktop entries of $XDG_DATA_HOME and $XDG_DATA_DIRS (first one of an id wins).
QList<DesktopEntryIdentity> loadDesktopEntries();
/// The identity and name for a window's properties; pure, for tests.
ApplicationInfo identify(qint32 pid, const QString &gtkApplicationId, const QString &wmInstance,
                         const QString &wmClass, const QString &executable, const QList<DesktopEntryIdentity> &entries);
class DesktopEntryCatalogue;
} // namespace x11

/// A Wayland session (Vesko itself on XWayland): WAYLAND_DISPLAY or XDG_SESSION_TYPE says so.
bool isWaylandSession();

class X11WindowSystem final : public WindowSystem {
public:
    /// Identifies applications by the entries of `catalogue` (not owned; the process's shared
    /// one when null), so an application installed while Vesko runs is known by its entry.
    explicit X11WindowSystem(x11::DesktopEntryCatalogue *catalogue = nullptr);
    ~X11WindowSystem() override;
    bool isConnected() const { return m_connection != nullptr; }

    std::optional<qint32> frontmostPid() override;
    std::optional<ApplicationInfo> application(qint32 pid) override;
    bool activate(qint32 pid) override;
    bool canDeliver(qint32 pid) override;
    bool tellsEveryFocus() override { return !isWaylandSession(); }
    /// In a Wayland session, the application whose window reads active in the accessibility
    /// tree, handed to the focus tracker.
    QCoro::Task<AskedFocus> askFocus() override;
    /// The top-level windows of a process (from _NET_CLIENT_LIST).
    QList<quint32> windowsOf(qint32 pid);
    /// The names of those windows (_NET_WM_NAME, else WM_NAME), in the client list's order.
    QStringList windowTitles(qint32 pid);

private:
    quint32 atom(const char *name);
    QByteArray property(quint32 window, quint32 property, quint32 type, quint32 maxLength = 4096);
    std::optional<qint32> pidOfWindow(quint32 window);
    std::optional<qint32> nativeFocus();
    /// The managed window that holds the X server's input focus (or whose child does).
    std::optional<quint32> focusedClientWindow();

    std::mutex m_mutex;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    bool m_hasClientIds = false;
    QHash<QByteArray, quint32> m_atoms;
    x11::DesktopEntryCatalogue &m_entries;
};

/// Which X keycode types `character` in the current layout: the fallback first, then every
/// key of the active group, then of the other groups. The fallback (55, "v" on a US
/// keyboard) when none does. Reads the layout anew on every call.
quint8 keyCodeForCharacter(const QString &character, quint8 fallback = 55);

/// Posts the paste chord. When no layout types "v", a key that types nothing lends it for
/// 500 ms; the key is given back then, when the sender goes, at the process's exit, and, after
/// a crash, by the next sender of the same session (the key is noted in the private
/// runtime folder while it is lent).
class X11KeySender final : public KeySender {
public:
    X11KeySender();
    ~X11KeySender() override;
    bool isAvailable() override;
    bool postPaste(PasteChord chord) override;
    /// Gives a lent key back at once; nothing when none is lent.
    void giveBackBorrowedKey();
    /// The same for every sender of the process (the exit path).
    static void giveBackAllBorrowedKeys();

    /// The lent key noted in `note` ("<keycode>\n"), or none for anything else.
    static std::optional<quint8> parseBorrowedKeyNote(const QByteArray &note);

private:
    void recoverLeftoverKey();
    std::mutex m_mutex;
    xcb_connection_t *m_connection = nullptr;
    bool m_xtest = false;
    std::optional<quint8> m_borrowed;
    quint64 m_borrowGeneration = 0;
};

} // namespace vesko
