/*
 * Finds the program that has the keyboard, names it from window properties and desktop entries,
 * activates it, and posts paste chords with XTest. X11WindowSystem answers from root window
 * properties first and, in a Wayland session, falls back to the X input focus and then to AT-SPI.
 * X11KeySender has a connection of its own; XTest input carries no target, so a chord goes to
 * whatever holds the focus when it is posted. When no layout types "v" it lends a spare key that
 * symbol; a timer, the destructor, the exit handler or a later run clears it.
 */
#include "x11desktop.h"

#include "atspiaccessibility.h"
#include "atspifocus.h"

#include "desktopentry.h"
#include "desktopentrycatalogue.h"
#include "logging.h"
#include "paths.h"
#include "x11clientids.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcX11, "TextInserter")

namespace x11 {

// Keeps the order of installedDesktopEntries(), which matters because identify() takes the first
// entry that matches.
QList<DesktopEntryIdentity> loadDesktopEntries()
{
    QList<DesktopEntryIdentity> entries;
    for (const vesko::DesktopEntry &file : installedDesktopEntries())
        entries.append(DesktopEntryIdentity{file.id, file.localized(QStringLiteral("Name")), file.value(QStringLiteral("StartupWMClass")),
                                    file.execProgram()});
    return entries;
}

// Tries the strongest evidence first: the exact GTK application id, then the window class, then
// the window instance, then the executable. Each step runs over all entries before the next
// begins, so a weak match early in the list cannot beat a stronger one further down.
ApplicationInfo identify(qint32 pid, const QString &gtkApplicationId, const QString &wmInstance, const QString &wmClass,
                         const QString &executable, const QList<DesktopEntryIdentity> &entries)
{
    auto found = [&](const DesktopEntryIdentity &entry) { return ApplicationInfo{pid, entry.id, entry.name}; };
    if (!gtkApplicationId.isEmpty()) {
        for (const auto &entry : entries)
            if (entry.id == gtkApplicationId)
                return found(entry);
    }
    // For each name a declared StartupWMClass beats a match on the entry id. The id matches whole
    // or by its last dotted part, ignoring case: class "editor" finds "org.example.Editor" through
    // "Editor".
    for (const QString &cls : {wmClass, wmInstance}) {
        if (cls.isEmpty())
            continue;
        for (const auto &entry : entries)
            if (!entry.startupWMClass.isEmpty() && entry.startupWMClass.compare(cls, Qt::CaseInsensitive) == 0)
                return found(entry);
        for (const auto &entry : entries)
            if (entry.id.compare(cls, Qt::CaseInsensitive) == 0 || entry.id.section(QLatin1Char('.'), -1).compare(cls, Qt::CaseInsensitive) == 0)
                return found(entry);
    }
    if (!executable.isEmpty())
        for (const auto &entry : entries)
            if (entry.execBinary == executable)
                return found(entry);
    // No entry: the most specific name the window gives.
    const QString identity = !gtkApplicationId.isEmpty() ? gtkApplicationId
        : !wmInstance.isEmpty()                           ? wmInstance
                                                          : executable;
    // With no entry, instance "xterm" and class "XTerm" give the id "xterm" and the name "XTerm".
    // If the window and the executable gave nothing, both stay empty.
    const QString name = !wmClass.isEmpty() ? wmClass : identity;
    return ApplicationInfo{pid, identity, name};
}

} // namespace x11

namespace {
// Tells only that some process has this pid now, not that it is the one the caller saw earlier.
bool processAlive(qint32 pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

xcb_connection_t *connectX()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    // xcb_connect() returns an object even when it fails, so the error has to be asked for and the
    // failed connection still has to be released. Callers get either a working connection, which
    // they own, or null.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}
} // namespace

// Either variable is enough. DISPLAY says nothing here, as XWayland sets it in a Wayland session
// too.
bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

X11WindowSystem::X11WindowSystem(x11::DesktopEntryCatalogue *catalogue)
    : m_entries(catalogue ? *catalogue : x11::DesktopEntryCatalogue::shared())
{
    m_connection = connectX();
    if (m_connection) {
        // The iterator starts at the first screen, so its root is the one used for each root
        // property below.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_hasClientIds = x11::hasClientIds(m_connection);
    }
}

X11WindowSystem::~X11WindowSystem()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Asks the server once per name and answers from m_atoms afterwards. It takes no lock itself: like
// property(), pidOfWindow() and windowsOf(), it is called here with m_mutex held.
quint32 X11WindowSystem::atom(const char *name)
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return it.value();
    auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(key.size()), name);
    quint32 value = 0;
    if (auto *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr)) {
        value = reply->atom;
        free(reply);
    }
    m_atoms.insert(key, value);
    return value;
}

QByteArray X11WindowSystem::property(quint32 window, quint32 prop, quint32 type, quint32 maxLength)
{
    // The protocol counts the length in 4-byte units: a maxLength of 1 << 16 asks for 16384 units,
    // room for 16384 window ids. Anything longer is cut off there.
    auto cookie = xcb_get_property(m_connection, 0, window, prop, type, 0, maxLength / 4);
    QByteArray out;
    if (auto *reply = xcb_get_property_reply(m_connection, cookie, nullptr)) {
        const int length = xcb_get_property_value_length(reply);
        // A property that does not exist has type None, and one of another type than asked for
        // comes back with no data. Both give an empty array, so callers test the size before they
        // read a number from it.
        if (reply->type != XCB_NONE && length > 0)
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), length);
        free(reply);
    }
    return out;
}

// Prefers what the window says of itself and asks the server's client list second. An empty result
// equals no pid, so windowsOf() simply passes over such a window.
std::optional<qint32> X11WindowSystem::pidOfWindow(quint32 window)
{
    const QByteArray data = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (data.size() >= 4)
        return *reinterpret_cast<const qint32 *>(data.constData());
    // Tk, plain X11 and some Java programs set no _NET_WM_PID: the server knows the owner.
    if (m_hasClientIds)
        return x11::clientPid(m_connection, window);
    return std::nullopt;
}

// Takes m_mutex for the whole lookup, so the helpers it calls must not lock it again. Each source
// is tried only when the one before named no pid; a window that is active but has no known pid
// also falls through to the next.
std::optional<qint32> X11WindowSystem::frontmostPid()
{
    std::lock_guard guard(m_mutex);
    if (!m_connection)
        return std::nullopt;
    const QByteArray data = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // Mutter leaves the property out, rather than 0, until an X client had the focus.
    const quint32 window = data.size() >= 4 ? *reinterpret_cast<const quint32 *>(data.constData()) : 0;
    if (window)
        if (const auto pid = pidOfWindow(window))
            return pid;
    // Mutter clears the property for a moment while an XWayland window keeps the keyboard (an
    // xterm got nothing one dictation in four): the X server's own focus still names it.
    if (isWaylandSession())
        if (const auto focused = focusedClientWindow())
            if (const auto pid = pidOfWindow(*focused))
                return pid;
    return nativeFocus();
}

std::optional<quint32> X11WindowSystem::focusedClientWindow()
{
    auto *focus = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    quint32 window = focus ? focus->focus : quint32(XCB_WINDOW_NONE);
    // free() accepts null, so a failed request needs no branch of its own; the window is None then
    // and the next test ends the search.
    free(focus);
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == m_root)
        return std::nullopt;
    // The focus may be a child of the window the window manager manages; a window of the
    // compositor's own (the one that holds the X focus while a native window has it) is none.
    const QByteArray list = property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1 << 16);
    const auto *clients = reinterpret_cast<const quint32 *>(list.constData());
    const qsizetype count = list.size() / 4;
    // Climbs from the focused window towards the root until it meets a managed one. With the focus
    // two levels below a client window, depths 0 and 1 find nothing and depth 2 returns the
    // client. A window destroyed meanwhile gives no tree reply, which sets None and ends the loop;
    // 16 levels is the limit in any case.
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE && window != m_root; ++depth) {
        if (std::find(clients, clients + count, window) != clients + count)
            return window;
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        window = tree ? tree->parent : quint32(XCB_WINDOW_NONE);
        free(tree);
    }
    return std::nullopt;
}

std::optional<qint32> X11WindowSystem::nativeFocus()
{
    // No X window is active: in a Wayland session a native window may have the focus, which
    // AT-SPI names. An X client it names has lost the focus since, or X would say so.
    if (!isWaylandSession())
        return std::nullopt;
    const auto pid = AtspiFocusTracker::nativeFocusPid();
    // A pid that owns X windows is turned down here, since frontmostPid() has already asked X and
    // got no answer for it.
    if (!pid || !windowsOf(*pid).isEmpty())
        return std::nullopt;
    return pid;
}

// The second field of the result tells whether the question was answered: {nothing, true} means no
// program has the focus, {nothing, false} that AT-SPI did not reply. m_mutex is not held across
// the co_await, because frontmostPid() takes and releases it within each call.
QCoro::Task<WindowSystem::AskedFocus> X11WindowSystem::askFocus()
{
    if (const auto pid = frontmostPid())
        co_return AskedFocus{pid, true};
    if (!isWaylandSession())
        co_return AskedFocus{std::nullopt, true};
    // A loaded session answers late: a call may take a second before it counts as unanswered.
    auto work = [] {
        QVariant value;
        const AtspiError error = AtspiAccessibility::copyRaw(AtspiElement::desktop(1.0), QStringLiteral("active-application"), value);
        return std::pair{error, value.value<AtspiElement>()};
    };
    const auto answer = co_await AtspiAccessibility::run(std::move(work));
    if (answer.first == AtspiError::cannotComplete)
        co_return AskedFocus{std::nullopt, false};
    // Tells the tracker what was found before asking again, so that nativeFocus() can draw on it.
    // The whole lookup is repeated rather than the pid returned directly, because an X window may
    // have become active during the wait.
    if (answer.first == AtspiError::success)
        AtspiFocusTracker::shared().found(answer.second.service, answer.second.pid);
    co_return AskedFocus{frontmostPid(), true};
}

// Returns the windows in the order of the window manager's client list. Does not lock; the caller
// holds m_mutex. An empty list means no X connection or no managed window of this pid.
QList<quint32> X11WindowSystem::windowsOf(qint32 pid)
{
    QList<quint32> out;
    if (!m_connection)
        return out;
    const QByteArray list = property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1 << 16);
    const auto *windows = reinterpret_cast<const quint32 *>(list.constData());
    for (qsizetype i = 0; i < list.size() / 4; ++i)
        if (pidOfWindow(windows[i]) == pid)
            out << windows[i];
    return out;
}

QStringList X11WindowSystem::windowTitles(qint32 pid)
{
    std::lock_guard guard(m_mutex);
    QStringList titles;
    for (const quint32 window : windowsOf(pid)) {
        // The UTF-8 title is preferred; WM_NAME is the older property and is read in the local
        // encoding. A window with neither adds nothing, so the list can be shorter than
        // windowsOf().
        QString title = QString::fromUtf8(property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        if (title.isEmpty())
            title = QString::fromLocal8Bit(property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
        if (!title.isEmpty())
            titles << title;
    }
    return titles;
}

std::optional<ApplicationInfo> X11WindowSystem::application(qint32 pid)
{
    if (!processAlive(pid))
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    QString gtkId, instance, cls;
    if (m_connection) {
        // The active window first: the client list may lag behind a window just mapped.
        QList<quint32> windows;
        const QByteArray active = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (active.size() >= 4) {
            const quint32 window = *reinterpret_cast<const quint32 *>(active.constData());
            if (window && pidOfWindow(window) == pid)
                windows << window;
        }
        // The active window may now be in the list twice, which does no harm: the loop below stops
        // at the first window that has a class.
        windows << windowsOf(pid);
        for (const quint32 window : windows) {
            // WM_CLASS holds two strings, each ended by a zero byte: "xterm\0XTerm\0" splits into
            // "xterm", "XTerm" and an empty rest. value() gives an empty array for a part that is
            // absent, so a window without the property is skipped.
            const QList<QByteArray> parts = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            if (parts.value(0).isEmpty() && parts.value(1).isEmpty())
                continue;
            gtkId = QString::fromUtf8(property(window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING")));
            instance = QString::fromLocal8Bit(parts.value(0));
            cls = QString::fromLocal8Bit(parts.value(1));
            break;
        }
    }
    // The link of another user's process may be unreadable; the name is empty then and identify()
    // leaves out its executable step.
    const QString exe = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    // Only the first read is waited for, once; later reads replace the entries in the background.
    return x11::identify(pid, gtkId, instance, cls, exe, m_entries.waitForEntries());
}

// True means that the request was sent, not that the window is in front: the window manager
// decides that later. Callers that need the focus have to check it with frontmostPid().
bool X11WindowSystem::activate(qint32 pid)
{
    std::lock_guard guard(m_mutex);
    if (!m_connection)
        return false;
    const auto windows = windowsOf(pid);
    if (windows.isEmpty())
        return false;
    // Zeroed first, so the data fields not set below go out as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windows.first();
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // from a pager-like tool: honoured by window managers
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window with the substructure masks because that is where a
    // window manager listens for such requests.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // No reply is awaited here, so without the flush the event could stay in the client's buffer.
    xcb_flush(m_connection);
    return true;
}

// In a plain X session the pid is not looked at: any program there is reached through the X
// server.
bool X11WindowSystem::canDeliver(qint32 pid)
{
    if (!m_connection)
        return false;
    // In a Wayland session only XWayland windows take synthetic X keys.
    if (!isWaylandSession())
        return true;
    std::lock_guard guard(m_mutex);
    return !windowsOf(pid).isEmpty();
}

// Keys

namespace {
// Owns one reference to each xkb object and drops them in reverse order of creation; members left
// null by a partial load are skipped. Do not copy it, as both copies would drop the same
// references. It is loaded afresh for each lookup or paste, so a changed layout is seen.
struct Keymap {
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
    ~Keymap()
    {
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
    }
    bool load(xcb_connection_t *c)
    {
        // The XKB extension must be set up on the connection before the other xkbcommon-x11 calls
        // are used on it.
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return false;
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0)
            return false;
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        keymap = context ? xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        state = keymap ? xkb_x11_state_new_from_device(keymap, c, device) : nullptr;
        // Each step above runs only if the one before succeeded, so a state implies a keymap and a
        // context too.
        return state != nullptr;
    }
    // The first key whose level 1 in `layout` gives the keysym.
    bool produces(xkb_keycode_t key, xkb_layout_index_t layout, xkb_keysym_t sym) const
    {
        const xkb_keysym_t *syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
        // The count is tested first, so syms is not read when the key has no symbol. A key that
        // gives several symbols at once is refused as well.
        return n == 1 && syms[0] == sym;
    }
    // Searches the active layout first, then the others by index: with three layouts and layout 1
    // active the order is 1, 0, 2. In each layout `first` is tried before the scan from the lowest
    // keycode. A hit in an inactive layout returns a key that gives something else in the active
    // one.
    std::optional<xkb_keycode_t> find(xkb_keysym_t sym, std::optional<xkb_keycode_t> first = std::nullopt) const
    {
        const xkb_layout_index_t active = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        std::vector<xkb_layout_index_t> order{active};
        for (xkb_layout_index_t l = 0; l < layouts; ++l)
            if (l != active)
                order.push_back(l);
        for (const auto layout : order) {
            if (first && produces(*first, layout, sym))
                return first;
            for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key)
                if (produces(key, layout, sym))
                    return key;
        }
        return std::nullopt;
    }
    // A key that types nothing in any layout, to borrow for a missing character.
    std::optional<xkb_keycode_t> spare() const
    {
        // Goes down from the top and leaves the lowest keycodes alone: with a range of 8 to 255 it
        // tries 255 down to 17. Keycodes above 255 are passed over because core X requests hold a
        // keycode in one byte.
        for (xkb_keycode_t key = xkb_keymap_max_keycode(keymap); key > xkb_keymap_min_keycode(keymap) + 8; --key)
            if (key < 256 && xkb_keymap_num_layouts_for_key(keymap, key) == 0)
                return key;
        return std::nullopt;
    }
};

// Takes exactly one UTF-16 unit, so a character outside the basic plane gives nothing. The
// fallback is only a hint for where to look first: it is returned only if that key really gives
// the character in some layout.
std::optional<xkb_keycode_t> findCharacter(const Keymap &keymap, const QString &character, quint8 fallback)
{
    const auto ucs4 = character.toUcs4();
    if (character.isEmpty() || character.size() != 1)
        return std::nullopt;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(ucs4.value(0));
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return keymap.find(sym, xkb_keycode_t(fallback));
}

// Guards the lookup connection, which is opened on first use and then kept for later calls. If
// opening fails the pointer stays null and the next call tries again.
std::mutex g_lookupMutex;
xcb_connection_t *g_lookupConnection = nullptr;
} // namespace

quint8 keyCodeForCharacter(const QString &character, quint8 fallback)
{
    if (character.size() != 1)
        return fallback;
    std::lock_guard guard(g_lookupMutex);
    if (!g_lookupConnection)
        g_lookupConnection = connectX();
    if (!g_lookupConnection)
        return fallback;
    Keymap keymap;
    if (!keymap.load(g_lookupConnection))
        return fallback;
    const auto key = findCharacter(keymap, character, fallback);
    // The range is tested before the cast, since a quint8 would wrap: 300 would become 44.
    return key && *key < 256 ? quint8(*key) : fallback;
}

namespace {
// Guards the list of live senders. Where both locks are needed, this one is taken before a
// sender's m_mutex; the opposite order could deadlock with the timer or the exit handler.
std::mutex g_sendersMutex;
std::vector<X11KeySender *> &liveSenders()
{
    static std::vector<X11KeySender *> senders;
    return senders;
}

QString borrowedKeyNotePath()
{
    return paths::privateTemp() + QStringLiteral("/borrowed-paste-key");
}

/// Whether `key` still carries only the "v" and "V" we lent it.
bool carriesLentV(xcb_connection_t *connection, xcb_keycode_t key)
{
    auto cookie = xcb_get_keyboard_mapping(connection, key, 1);
    auto *reply = xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply);
    // The server may give back fewer of the symbols we set (the rest empty).
    bool v = false;
    // Symbols "v", "V" and empty ones pass; a single other symbol means somebody has since given
    // the key a use, and it must not be cleared.
    bool other = false;
    for (int i = 0; i < count; ++i) {
        v = v || syms[i] == XKB_KEY_v;
        other = other || (syms[i] != XKB_KEY_v && syms[i] != XKB_KEY_V && syms[i] != XCB_NO_SYMBOL);
    }
    free(reply);
    return v && !other;
}

// Overwrites every symbol of the key with none, at the width the server reports. The input focus
// request at the end is only a round trip: its reply shows that the server has handled the new
// mapping, so the caller may disconnect or exit at once.
void clearKey(xcb_connection_t *connection, xcb_keycode_t key)
{
    auto cookie = xcb_get_keyboard_mapping(connection, key, 1);
    auto *reply = xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    std::vector<xcb_keysym_t> none(reply->keysyms_per_keycode, XCB_NO_SYMBOL);
    xcb_change_keyboard_mapping(connection, 1, key, reply->keysyms_per_keycode, none.data());
    free(reply);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
} // namespace

X11KeySender::X11KeySender()
{
    m_connection = connectX();
    if (!m_connection)
        return;
    const auto *ext = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_xtest = ext && ext->present;
    // Runs before this sender can lend a key itself, so a note found here is not its own.
    recoverLeftoverKey();
    std::lock_guard guard(g_sendersMutex);
    // The list first: it must outlive the exit handler, which runs before it is destroyed.
    liveSenders().push_back(this);
    // A function-local static is initialised once, so the handler is registered a single time
    // however many senders are made.
    static const bool atExit = [] { return std::atexit(&X11KeySender::giveBackAllBorrowedKeys) == 0; }();
    Q_UNUSED(atExit);
}

// Leaves the list first, so a pending timer finds the sender gone and does not touch it. The key
// goes back next, while the connection is still open.
X11KeySender::~X11KeySender()
{
    {
        std::lock_guard guard(g_sendersMutex);
        std::erase(liveSenders(), this);
    }
    giveBackBorrowedKey();
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Accepts one to three digits with a value X allows for a keycode, 8 to 255. "55\n" gives 55; "7",
// "256", "-5" and "0055" give nothing.
std::optional<quint8> X11KeySender::parseBorrowedKeyNote(const QByteArray &note)
{
    const QByteArray trimmed = note.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 3)
        return std::nullopt;
    for (const char c : trimmed)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int key = trimmed.toInt();
    if (key < 8 || key > 255)
        return std::nullopt;
    return quint8(key);
}

void X11KeySender::recoverLeftoverKey()
{
    // A run that ended before it gave its key back left this note.
    QFile note(borrowedKeyNotePath());
    if (!note.open(QIODevice::ReadOnly))
        return;
    const auto key = parseBorrowedKeyNote(note.read(16));
    note.close();
    // The mapping is checked as well as the note, because the key may have been remapped, or the X
    // server restarted, since the note was written. The note is removed either way.
    if (key && carriesLentV(m_connection, *key)) {
        clearKey(m_connection, *key);
        qCInfo(lcX11) << "A paste key lent by an earlier run was given back, keycode" << *key;
    }
    QFile::remove(borrowedKeyNotePath());
}

// Does nothing when no key is lent, so the timer, the destructor and the exit handler may each
// call it. It takes m_mutex itself; callers must not hold it.
void X11KeySender::giveBackBorrowedKey()
{
    std::lock_guard guard(m_mutex);
    if (!m_borrowed || !m_connection)
        return;
    // The key is cleared before the note is removed: a run that ends between the two still leaves
    // the note for recoverLeftoverKey().
    clearKey(m_connection, *m_borrowed);
    m_borrowed.reset();
    QFile::remove(borrowedKeyNotePath());
}

void X11KeySender::giveBackAllBorrowedKeys()
{
    std::lock_guard guard(g_sendersMutex);
    for (X11KeySender *sender : liveSenders())
        sender->giveBackBorrowedKey();
}

bool X11KeySender::isAvailable()
{
    return m_connection && m_xtest;
}

// True means that the server took the key events, not that the target pasted anything. False is
// returned before any key is pressed, so no modifier is left down.
bool X11KeySender::postPaste(PasteChord chord)
{
    std::lock_guard guard(m_mutex);
    if (!m_connection || !m_xtest)
        return false;
    Keymap keymap;
    if (!keymap.load(m_connection))
        return false;
    if (chord == PasteChord::shiftInsert) {
        // xterm and rxvt paste PRIMARY with Shift+Insert; they bind no Ctrl+Shift+V.
        const auto shift = keymap.find(XKB_KEY_Shift_L);
        const auto insert = keymap.find(XKB_KEY_Insert);
        if (!shift || !insert)
            return false;
        for (const auto &[key, down] : {std::pair{*shift, true}, {*insert, true}, {*insert, false}, {*shift, false}})
            xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, xcb_keycode_t(key), XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        qCDebug(lcX11) << "Paste key posted: Shift+Insert";
        return true;
    }
    const auto control = keymap.find(XKB_KEY_Control_L);
    const auto shift = keymap.find(XKB_KEY_Shift_L);
    // A missing Shift key matters only for the chord that uses it.
    if (!control || (chord == PasteChord::ctrlShiftV && !shift))
        return false;
    std::optional<xkb_keycode_t> v = findCharacter(keymap, QStringLiteral("v"), 55);
    std::optional<xkb_keycode_t> borrowed;
    // The keymap was loaded just now, so a key lent by an earlier paste already shows up as one
    // that types "v".
    if (v && m_borrowed && *v == *m_borrowed) {
        // Still lent from the paste before: this one waits its own 500 ms too.
        borrowed = v;
        ++m_borrowGeneration;
    } else if (!v) {
        // No layout types "v" (a lone Cyrillic layout): lend a spare key the keysym for a moment.
        borrowed = keymap.spare();
        if (!borrowed)
            return false;
        // Written before the mapping changes, so a run that ends at any later point leaves a trace
        // to recover from. If the note cannot be opened the paste still goes on.
        QFile note(borrowedKeyNotePath());
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            note.write(QByteArray::number(*borrowed) + '\n');
            note.close();
        }
        auto cookie = xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(*borrowed), 1);
        auto *reply = xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
        if (!reply)
            return false;
        const int perKey = reply->keysyms_per_keycode;
        free(reply);
        // Fills the key's whole width with lower and upper case in turn: four symbols become v, V,
        // v, V, so plain and shifted levels match in each group.
        std::vector<xcb_keysym_t> syms(perKey, XKB_KEY_v);
        for (int i = 1; i < perKey; i += 2)
            syms[i] = XKB_KEY_V;
        xcb_change_keyboard_mapping(m_connection, 1, xcb_keycode_t(*borrowed), uint8_t(perKey), syms.data());
        v = borrowed;
        m_borrowed = quint8(*borrowed);
        ++m_borrowGeneration;
    }
    auto press = [this](xcb_keycode_t key, bool down) {
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // Modifiers go down before "v" and come up after it, in reverse order, so the target sees the
    // complete chord.
    press(xcb_keycode_t(*control), true);
    if (chord == PasteChord::ctrlShiftV)
        press(xcb_keycode_t(*shift), true);
    press(xcb_keycode_t(*v), true);
    press(xcb_keycode_t(*v), false);
    if (chord == PasteChord::ctrlShiftV)
        press(xcb_keycode_t(*shift), false);
    press(xcb_keycode_t(*control), false);
    // Waits until the server has handled the events above; the reply itself is not used.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (borrowed) {
        // Give the target time to read the borrowed mapping before it goes back.
        QTimer::singleShot(500, QCoreApplication::instance(), [this, generation = m_borrowGeneration] {
            // Held until the callback ends, so the destructor cannot take this sender off the list
            // and free it between the check and the use. The callback has only a bare pointer, and
            // the list tells whether it is still valid.
            std::lock_guard senders(g_sendersMutex);
            if (std::find(liveSenders().begin(), liveSenders().end(), this) == liveSenders().end())
                return; // gone, and it gave the key back as it went
            {
                std::lock_guard later(m_mutex);
                // Only the timer of the latest paste clears the key. With pastes at 0 ms and 300
                // ms the timer at 500 ms holds generation 1, finds 2 and returns; the one at 800
                // ms gives the key back. The inner scope releases m_mutex first, as
                // giveBackBorrowedKey() locks it again.
                if (generation != m_borrowGeneration)
                    return;
            }
            giveBackBorrowedKey();
        });
    }
    qCDebug(lcX11) << "Paste key posted, terminal chord:" << (chord == PasteChord::ctrlShiftV) << "keycode" << *v;
    return true;
}

} // namespace vesko
