/*
 * Registers the global Ctrl+Alt hot keys with the X server or the desktop portal and calls their
 * handlers on the main loop. GlobalHotKey is the front: make() grabs a key through one
 * process-wide backend, created at first use, and stores the handler by id. A backend reports a
 * press to pressed(), which queues fire() to look the handler up. In a Wayland session
 * SessionHotKeyGrabs can begin with X grabs and move the declared and grabbed keys to the portal
 * once its presence is confirmed.
 */
#include "globalhotkey.h"

#include "logging.h"
#include "portalhotkeygrabs.h"

#include <dictation/hotkey/hotkeykeys.h>
#include <dictation/hotkey/portalhotkeytap.h>
#include <dictation/hotkey/x11keys.h>
#include <support/xcbevents.h>

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
// The header uses explicit as a field name, which is a keyword in C++; it is renamed for this
// include only.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

VESKO_LOGGING_CATEGORY(lcGlobalHotKey, "ConversationHotKeys")

namespace vesko {

namespace {

// Handlers are found by hot key id. grabsMade tells "tried, and there is no backend" from "not
// tried yet", which a null grabs alone cannot.
struct HotKeyState {
    std::map<std::uint32_t, std::function<void()>> handlers;
    std::unique_ptr<GlobalHotKeyGrabs> grabs;
    bool grabsMade = false;
};

// Kept to the end of the process: nothing of it may go after the application object.
HotKeyState &state()
{
    static auto *s = new HotKeyState;
    return *s;
}

GlobalHotKeyGrabs *grabs()
{
    HotKeyState &s = state();
    if (!s.grabsMade) {
        // Set before the attempt, so a session without a backend is probed and warned about only
        // once.
        s.grabsMade = true;
        s.grabs = makeSessionHotKeyGrabs();
        if (!s.grabs)
            qCWarning(lcGlobalHotKey).noquote() << GlobalHotKey::unavailableNotice();
    }
    return s.grabs.get();
}

// A key grab matches the modifier state exactly: a grab of plain Ctrl+Alt misses the chord while
// Caps Lock is on. Hence four grabs for each key.
constexpr std::uint16_t kLockCombos[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Passive grabs on the root window; the chord never reaches the focused window. The key is
// grabbed with Caps Lock and Num Lock in every state, and only whole: one refused combination
// (another client holds it) gives the key up.
class X11HotKeyGrabs final : public GlobalHotKeyGrabs {
public:
    X11HotKeyGrabs(xcb_connection_t *conn, xcb_window_t root)
        : m_conn(conn)
        , m_root(root)
        , m_modifiers(hotkey::x11::xModifiers(hotkey::kCtrl | hotkey::kAlt))
        , m_notifier(xcb_get_file_descriptor(conn), QSocketNotifier::Read)
    {
        // A held key then repeats as presses without releases between them.
        std::free(xcb_xkb_use_extension_reply(conn, xcb_xkb_use_extension(conn, 1, 0), nullptr));
        // XKB wants use_extension before its other requests, so this one comes second.
        std::free(xcb_xkb_per_client_flags_reply(
            conn,
            xcb_xkb_per_client_flags(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
        // The notifier is its own context object, so the lambda goes with it and cannot run on a
        // destroyed owner.
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { read(); });
    }
    // The connection belongs to this object; closing it also makes the server drop the grabs still
    // held.
    ~X11HotKeyGrabs() override { xcb_disconnect(m_conn); }

    bool grab(std::uint16_t keyCode, std::uint32_t id) override
    {
        // An id holds one key at a time, so grabbing it again first gives up the former key.
        ungrab(id);
        const auto key = hotkey::x11::xKeyCode(keyCode);
        if (!key || xcb_connection_has_error(m_conn))
            return false;
        // All four requests are sent before the first answer is waited for.
        std::vector<xcb_void_cookie_t> cookies;
        for (auto lock : kLockCombos)
            cookies.push_back(xcb_grab_key_checked(m_conn, 0, m_root, m_modifiers | lock, *key, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        for (auto cookie : cookies) {
            if (auto *error = xcb_request_check(m_conn, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Gives back the combinations that were granted before or after the refused one.
            release(*key);
            return false;
        }
        m_keys[id] = *key;
        readQueued();
        return true;
    }

    void ungrab(std::uint32_t id) override
    {
        const auto it = m_keys.find(id);
        if (it == m_keys.end())
            return;
        const std::uint8_t key = it->second;
        m_keys.erase(it);
        // The release of a key still down may not arrive after the ungrab. Left in m_held, it
        // would make the first press after the next grab look like a repeat.
        m_held.erase(key);
        release(key);
        readQueued();
    }

private:
    // The replies waited for above may have brought a press along, into xcb's queue where the
    // notifier does not see it.
    void readQueued()
    {
        // Queued, so events are read from the main loop and not in the middle of grab() or
        // ungrab().
        QMetaObject::invokeMethod(&m_notifier, [this] { read(); }, Qt::QueuedConnection);
    }

    void release(std::uint8_t key)
    {
        // Only the combinations this connection holds go; a refused one stays with its owner.
        // Waited for, like the grab: a press sent by anyone after the release must reach the
        // focused window, and the server orders requests of different clients freely.
        std::vector<xcb_void_cookie_t> cookies;
        for (auto lock : kLockCombos)
            cookies.push_back(xcb_ungrab_key_checked(m_conn, key, m_root, m_modifiers | lock));
        // Null means success, which free() accepts; errors are dropped, as a combination never
        // granted has nothing to release.
        for (auto cookie : cookies)
            std::free(xcb_request_check(m_conn, cookie));
    }

    void read()
    {
        drainEvents(m_conn, [this](xcb_generic_event_t *event) {
            // The top bit only marks events sent by another client, so it is masked off before the
            // comparison.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS) {
                const std::uint8_t key = reinterpret_cast<xcb_key_press_event_t *>(event)->detail;
                // A repeat of a held key is not a new press.
                if (m_held.insert(key).second)
                    for (const auto &[id, grabbed] : m_keys)
                        if (grabbed == key)
                            GlobalHotKey::pressed(id);
            } else if (type == XCB_KEY_RELEASE) {
                // The key is up, so its next press counts as new.
                m_held.erase(reinterpret_cast<xcb_key_release_event_t *>(event)->detail);
            }
            // The callback owns the event and has to free it.
            std::free(event);
            return true;
        });
        if (xcb_connection_has_error(m_conn)) {
            // The socket of a broken connection can stay readable, and the notifier would then
            // fire without end.
            m_notifier.setEnabled(false);
            qCWarning(lcGlobalHotKey) << "The X connection of the conversation hot keys broke";
        }
    }

    xcb_connection_t *m_conn;
    xcb_window_t m_root;
    std::uint16_t m_modifiers;
    QSocketNotifier m_notifier;
    // From hot key id to X key code, for whole grabs only.
    std::map<std::uint32_t, std::uint8_t> m_keys;
    // X key codes now down, used to tell a new press from auto-repeat.
    std::set<std::uint8_t> m_held;
};

} // namespace

std::unique_ptr<GlobalHotKeyGrabs> makeX11HotKeyGrabs(const QByteArray &display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(name.constData(), &screenNumber);
    // xcb_connect reports failure through an error state on a non-null connection, which still has
    // to be disconnected to free it.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    // Steps to the screen the display name asks for: ":0.1" gives screenNumber 1 and one step.
    // Running out of screens ends the attempt.
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(conn);
        return nullptr;
    }
    return std::make_unique<X11HotKeyGrabs>(conn, screens.data->root);
}

SessionHotKeyGrabs::SessionHotKeyGrabs(std::unique_ptr<GlobalHotKeyGrabs> x11, hotkey::PortalPresence &presence,
                                       std::function<std::unique_ptr<GlobalHotKeyGrabs>()> makePortal)
    : m_x11(std::move(x11))
    , m_context(std::make_unique<QObject>())
{
    // The callback captures this, so it is tied to m_context, which lives no longer than this
    // object.
    presence.whenKnown(m_context.get(), [this, makePortal = std::move(makePortal)](bool present) {
        if (present)
            takePortal(makePortal());
        else if (!m_x11)
            qCWarning(lcGlobalHotKey).noquote() << GlobalHotKey::unavailableNotice();
    });
}

// The context goes before the other members, so a late answer cannot reach a partly destroyed
// object.
SessionHotKeyGrabs::~SessionHotKeyGrabs() { m_context.reset(); }

void SessionHotKeyGrabs::takePortal(std::unique_ptr<GlobalHotKeyGrabs> portal)
{
    if (!portal)
        return;
    // Under Wayland an X grab sees only the keys of X clients: the portal takes the keys over.
    m_portal = std::move(portal);
    // Descriptions are replayed before any grab, so the portal knows all the keys when the first
    // is asked for. While nothing records, the panel has declared two keys but grabbed only the
    // start key.
    for (const Declared &key : m_declared)
        m_portal->declare(key.keyCode, key.id, key.description);
    for (const auto &[id, keyCode] : m_grabbed) {
        // Given up on the X side first, so one press cannot arrive through both backends.
        if (m_x11)
            m_x11->ungrab(id);
        if (!m_portal->grab(keyCode, id))
            qCInfo(lcGlobalHotKey) << "The portal refused a conversation hot key" << id;
    }
    qCInfo(lcGlobalHotKey) << "Conversation hot keys moved to the GlobalShortcuts portal";
}

void SessionHotKeyGrabs::declare(std::uint16_t keyCode, std::uint32_t id, const QString &description)
{
    // Remembered even without a backend to pass it to, for takePortal() to replay.
    m_declared.push_back({keyCode, id, description});
    if (GlobalHotKeyGrabs *target = active())
        target->declare(keyCode, id, description);
}

bool SessionHotKeyGrabs::grab(std::uint16_t keyCode, std::uint32_t id)
{
    GlobalHotKeyGrabs *target = active();
    if (!target || !target->grab(keyCode, id))
        return false;
    // Only granted keys are noted; takePortal() moves exactly these.
    m_grabbed[id] = keyCode;
    return true;
}

void SessionHotKeyGrabs::ungrab(std::uint32_t id)
{
    m_grabbed.erase(id);
    if (GlobalHotKeyGrabs *target = active())
        target->ungrab(id);
}

bool SessionHotKeyGrabs::isAvailable() const
{
    const GlobalHotKeyGrabs *target = active();
    return target && target->isAvailable();
}

std::unique_ptr<GlobalHotKeyGrabs> makeSessionHotKeyGrabs(hotkey::PortalPresence *presence)
{
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!wayland)
        return makeX11HotKeyGrabs();
    hotkey::PortalPresence &answer = presence ? *presence : hotkey::PortalPresence::session();
    auto x11 = makeX11HotKeyGrabs();
    // An unknown presence counts as possible. Null is returned only when there is no X backend and
    // the portal is already known to be absent.
    if (!x11 && !answer.present().value_or(true))
        return nullptr;
    return std::make_unique<SessionHotKeyGrabs>(std::move(x11), answer, [] { return std::make_unique<PortalHotKeyGrabs>(); });
}

void GlobalHotKey::declare(std::uint16_t keyCode, std::uint32_t id, const QString &description)
{
    if (GlobalHotKeyGrabs *target = grabs())
        target->declare(keyCode, id, description);
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(std::uint16_t keyCode, std::uint32_t id, std::function<void()> handler)
{
    GlobalHotKeyGrabs *target = grabs();
    if (!target || !target->grab(keyCode, id))
        return nullptr;
    // Storing the handler after the grab loses no press: pressed() queues the call, so it runs on
    // a later pass of the main loop.
    state().handlers[id] = std::move(handler);
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(id));
}

// Reads the state directly instead of through grabs(), so destroying a key never creates a
// backend.
GlobalHotKey::~GlobalHotKey()
{
    // The handler stays: the id is no longer pressed, and the next registration replaces it.
    if (GlobalHotKeyGrabs *target = state().grabs.get())
        target->ungrab(m_id);
}

// Queued because the X backend calls this while walking its key map, which a handler could change
// by making or dropping a hot key. Without an application object the press is dropped.
void GlobalHotKey::pressed(std::uint32_t id)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [id] { fire(id); }, Qt::QueuedConnection);
}

// The handler is looked up at delivery, so one replaced since the press receives it. An id with no
// handler, or an empty one, is ignored.
void GlobalHotKey::fire(std::uint32_t id)
{
    const auto &handlers = state().handlers;
    const auto it = handlers.find(id);
    if (it != handlers.end() && it->second)
        it->second();
}

// Asking creates the backend if there was none yet.
bool GlobalHotKey::available()
{
    GlobalHotKeyGrabs *current = grabs();
    return current && current->isAvailable();
}

bool GlobalHotKey::reachesEveryWindow()
{
    GlobalHotKeyGrabs *current = grabs();
    return current && current->isAvailable() && current->reachesEveryWindow();
}

QString GlobalHotKey::unavailableNotice()
{
    return QStringLiteral("Горячие клавиши записи разговора (Ctrl+Alt+R, Ctrl+Alt+M) работают только в сеансе X11 "
                          "или через портал глобальных сочетаний клавиш");
}

void GlobalHotKey::setGrabsForTesting(std::unique_ptr<GlobalHotKeyGrabs> replacement)
{
    HotKeyState &s = state();
    s.grabs = std::move(replacement);
    // A null replacement clears the flag, so the next use makes the real session backend again.
    // Stored handlers stay.
    s.grabsMade = s.grabs != nullptr;
}

} // namespace vesko
