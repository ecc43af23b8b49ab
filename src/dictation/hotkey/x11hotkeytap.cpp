/*
 * Handles the keyboard side of a hotkey on one worker thread with its own X connection, while the
 * public methods only exchange small pieces of state with it. start() blocks until setup() has
 * selected events, placed the grabs and read the held keys; then loop() applies pending
 * configurations, drains events and sleeps in poll(). Presses and releases update the shared key
 * set under the mutex and reach the sink after the lock is released. configure() and stop() leave
 * their request in the worker and write to an eventfd, which ends the sleep. stop() joins the
 * thread before the connection is freed.
 */
#include "x11hotkeytap.h"
#include "x11grabprobe.h"

#include "logging.h"
#include "x11keys.h"
#include "xcbevents.h"

#include <x11desktop.h>

#include <QSemaphore>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB header names a struct field explicit, a C++ keyword; the macro renames it for that one
// include and must not reach the headers below.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

VESKO_LOGGING_CATEGORY(lcHotkeyTap, "Hotkey")

namespace vesko::hotkey {

namespace {

constexpr std::uint16_t kNoStoredKey = 0xFFFF;
constexpr std::uint16_t kLockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kNumLockMask = XCB_MOD_MASK_2;
// A passive grab matches the modifier state exactly, lock bits included. Each chord is therefore
// grabbed four times, or Caps Lock or Num Lock being on would make it miss.
constexpr std::uint16_t kLockCombos[] = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};

bool isModifierXKey(std::uint8_t xKey)
{
    const auto stored = x11::storedKeyCode(xKey);
    return stored && isModifierOnlyKey(*stored);
}

} // namespace

// State of one run of the tap, owned jointly by the tap object and the thread's lambda. While the
// thread runs, X requests are made only there.
struct X11HotkeyTap::Worker {
    QByteArray display;
    HotkeyTapSink *sink = nullptr;
    xcb_connection_t *conn = nullptr;
    xcb_window_t root = 0;
    std::uint8_t xiOpcode = 0;
    std::uint8_t xkbEventBase = 0;
    std::int32_t keyboardId = -1;
    xkb_context *xkbContext = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *xkbState = nullptr;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> invalid{false};
    QThread *thread = nullptr;
    QSemaphore started;
    bool startOk = false;

    // Shared with the main thread.
    mutable std::mutex mutex;
    std::condition_variable appliedChanged;
    TapConfiguration pending;
    // Grows with each configure(); a mismatch with activeSerial tells the tap thread there is
    // work. After two quick calls it may go from 1 to 3, and the thread applies 3 without ever
    // applying 2.
    std::uint64_t pendingSerial = 0;
    std::uint64_t appliedSerial = 0;
    std::set<std::uint8_t> down; // modifier keys and the target key only
    std::uint8_t pasteKey = 0;

    // Tap thread only.
    TapConfiguration active;
    std::uint64_t activeSerial = 0;
    std::set<std::uint8_t> heldGrabbed; // grabbed keys whose press we saw, for auto-repeat
    std::set<std::uint8_t> heldModifiers; // a modifier's repeats change no flags

    ~Worker() { cleanup(); }

    // The eventfd counter keeps the wake-up until it is read, so a write made just before poll()
    // still ends that poll().
    void wake()
    {
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        }
    }

    // The caller must hold the mutex, which is not recursive. Flags are rebuilt from the held
    // keys, so with both Shift keys down, releasing one leaves what the other contributes.
    std::uint64_t flagsLocked() const
    {
        std::uint64_t flags = 0;
        for (auto key : down)
            if (const auto stored = x11::storedKeyCode(key))
                flags |= modifierFlags(*stored).value_or(0);
        return flags;
    }

    bool setup()
    {
        int screenNumber = 0;
        conn = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (!conn || xcb_connection_has_error(conn)) {
            qCWarning(lcHotkeyTap) << "Cannot open the X display for the hotkey";
            return false;
        }
        const xcb_setup_t *setupInfo = xcb_get_setup(conn);
        auto screens = xcb_setup_roots_iterator(setupInfo);
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        root = screens.data->root;

        const auto *xi = xcb_get_extension_data(conn, &xcb_input_id);
        if (!xi || !xi->present) {
            qCWarning(lcHotkeyTap) << "The X server has no XInput extension";
            return false;
        }
        xiOpcode = xi->major_opcode;
        // The version must be announced before other XInput 2 requests. An answer of 2.0 is
        // refused, 2.1 and 2.2 pass, and no reply counts as too old.
        auto *version = xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
        const bool recent = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!recent) {
            qCWarning(lcHotkeyTap) << "The X server lacks XInput 2.1 raw events";
            return false;
        }
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        if (auto *error = xcb_request_check(conn, xcb_input_xi_select_events_checked(conn, root, 1, &mask.head))) {
            std::free(error);
            return false;
        }

        if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, nullptr)) {
            qCWarning(lcHotkeyTap) << "The X server has no XKB extension";
            return false;
        }
        // Repeats of a held key then arrive as presses without releases in between.
        std::free(xcb_xkb_per_client_flags_reply(
            conn,
            xcb_xkb_per_client_flags(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
        keyboardId = xkb_x11_get_core_keyboard_device_id(conn);
        xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (keyboardId < 0 || !xkbContext)
            return false;
        const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
            | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
            | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
            | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        details.stateDetails = details.affectState;
        xcb_xkb_select_events_aux(conn, std::uint16_t(keyboardId), events, 0, 0, mapParts, mapParts, &details);
        loadKeymap();

        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0)
            return false;
        applyConfiguration();
        // Needs the target key that applyConfiguration() has just made active. Raw events were
        // selected earlier, so a key changing around this query is still reported afterwards, and
        // inserting or erasing it twice in a set does no harm.
        readKeyState();
        return !xcb_connection_has_error(conn);
    }

    // Called again when the server's keyboard or map changes. If the keymap cannot be built, both
    // pointers end up null and handleXkb() ignores state events until a later reload succeeds.
    void loadKeymap()
    {
        if (xkbState)
            xkb_state_unref(xkbState);
        if (keymap)
            xkb_keymap_unref(keymap);
        keymap = xkb_x11_keymap_new_from_device(xkbContext, conn, keyboardId, XKB_KEYMAP_COMPILE_NO_FLAGS);
        xkbState = keymap ? xkb_x11_state_new_from_device(keymap, conn, keyboardId) : nullptr;
    }

    // The key that types "v", looked up as the synthetic paste looks it up, so that the chord
    // the user presses and the one the paste sends are the same key.
    std::uint8_t findPasteKey() const { return keyCodeForCharacter(QStringLiteral("v"), *x11::xKeyCode(kVKeyCode)); }

    void readKeyState()
    {
        auto *reply = xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr);
        if (!reply)
            return;
        const auto target = x11::xKeyCode(active.targetKeyCode);
        std::lock_guard lock(mutex);
        down.clear();
        // X key codes start at 8 and the reply holds one bit per key: code 50, a Shift key, is
        // byte 6, bit 2.
        for (int key = 8; key < 256; ++key) {
            if (!(reply->keys[key / 8] & (1 << (key % 8))))
                continue;
            if (isModifierXKey(std::uint8_t(key)) || (target && *target == key))
                down.insert(std::uint8_t(key));
        }
        std::free(reply);
    }

    bool configurationPending()
    {
        std::lock_guard lock(mutex);
        return pendingSerial != activeSerial;
    }

    // The lock is dropped while the grabs go to the server, so callers of currentFlags() do not
    // wait for round trips. If configure() runs meanwhile, pendingSerial moves past activeSerial
    // and the loop applies again.
    void applyConfiguration()
    {
        {
            std::lock_guard lock(mutex);
            active = pending;
            activeSerial = pendingSerial;
        }
        const std::uint8_t paste = findPasteKey();
        applyGrabs(paste);
        {
            std::lock_guard lock(mutex);
            pasteKey = paste;
            // Takes the serial that was copied with the configuration, not pendingSerial; a newer
            // request would otherwise look applied before its grabs exist.
            appliedSerial = activeSerial;
        }
        appliedChanged.notify_all();
    }

    void applyGrabs(std::uint8_t paste)
    {
        xcb_ungrab_key(conn, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        std::vector<std::pair<std::uint8_t, std::uint16_t>> combos;
        if (!isModifierOnlyKey(active.targetKeyCode)) {
            if (const auto key = x11::xKeyCode(active.targetKeyCode)) {
                const std::uint16_t base = x11::xModifiers(active.targetModifiers & kModifierMask);
                combos.emplace_back(*key, base);
                combos.emplace_back(*key, base | x11::xModifiers(extraModifier(active.targetModifiers)));
            }
        }
        combos.emplace_back(paste, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        // All requests are sent before the first check, which spares a round trip per grab. A
        // chord target with an X key makes three entries with four lock states each, so 12
        // requests.
        std::vector<xcb_void_cookie_t> cookies;
        for (const auto &[key, modifiers] : combos)
            for (auto lockBits : kLockCombos)
                cookies.push_back(xcb_grab_key_checked(conn, 0, root, modifiers | lockBits, key,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        int refused = 0;
        for (auto cookie : cookies)
            if (auto *error = xcb_request_check(conn, cookie)) {
                ++refused;
                std::free(error);
            }
        if (active.cancellationEnabled) {
            const std::uint8_t esc = *x11::xKeyCode(kEscKeyCode);
            auto *error = xcb_request_check(conn, xcb_grab_key_checked(conn, 0, root, XCB_MOD_MASK_ANY, esc,
                                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            if (error) {
                // Another client (often the window manager) holds some Esc chord: take every
                // combination of the four modifiers that is still free.
                std::free(error);
                std::vector<xcb_void_cookie_t> escCookies;
                // m runs through the on and off states of four modifiers: 5 (binary 0101) gives
                // Shift and Mod1. With the lock states that makes 64 requests.
                for (std::uint16_t m = 0; m < 16; ++m) {
                    const std::uint16_t modifiers = ((m & 1) ? XCB_MOD_MASK_SHIFT : 0) | ((m & 2) ? XCB_MOD_MASK_CONTROL : 0)
                        | ((m & 4) ? XCB_MOD_MASK_1 : 0) | ((m & 8) ? XCB_MOD_MASK_4 : 0);
                    for (auto lockBits : kLockCombos)
                        escCookies.push_back(xcb_grab_key_checked(conn, 0, root, modifiers | lockBits, esc,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
                }
                for (auto cookie : escCookies)
                    if (auto *e = xcb_request_check(conn, cookie))
                        std::free(e);
            }
        }
        if (refused)
            qCWarning(lcHotkeyTap) << "Another application holds" << refused << "of the hotkey's key combinations";
    }

    // One physical key event reaches us once: as a raw event, or as a core event while one of
    // our grabs holds the keyboard (the server then sends the grabbing client no raw events).
    // Only the press that activates a grab comes both ways, raw first.
    void notePress(std::uint8_t key, bool grabbed, std::uint16_t xState, xcb_timestamp_t time)
    {
        const auto stored = x11::storedKeyCode(key);
        const bool modifierKey = isModifierXKey(key);
        const auto target = x11::xKeyCode(active.targetKeyCode);
        const bool modifierTarget = isModifierOnlyKey(active.targetKeyCode);
        std::uint64_t flags;
        {
            // The key is added before the flags are built, so a modifier's own press shows in
            // them. The lock ends before the sink is called; a sink that asks isKeyDown() or
            // currentFlags() would otherwise deadlock.
            std::lock_guard lock(mutex);
            if (modifierKey || (target && *target == key))
                down.insert(key);
            flags = flagsLocked();
        }
        if (modifierKey) {
            // Only the first press counts: a repeat, or the grabbed copy of a raw press, finds the
            // key already in heldModifiers.
            if (modifierTarget && !heldModifiers.count(key))
                deliver({EventType::flagsChanged, *stored, flags, false, false});
            heldModifiers.insert(key);
            // A grabbed press has frozen the keyboard, so this path must end in allow() as well.
            if (grabbed)
                allow(false, time);
            return;
        }
        // A chord hotkey needs nothing from a raw press, as it is decided on the grabbed event.
        if (!grabbed) {
            if (modifierTarget)
                deliver({EventType::keyDown, stored.value_or(kNoStoredKey), flags, false, true});
            return;
        }
        // The first press inserts the key and gives false; a further press without a release finds
        // it and gives true, until noteRelease() erases it.
        const bool repeat = !heldGrabbed.insert(key).second;
        bool swallow = false;
        if (stored && sink)
            swallow = sink->handleTapEvent({EventType::keyDown, *stored, x11::storedFlags(xState), repeat, false});
        allow(swallow, time);
    }

    void noteRelease(std::uint8_t key)
    {
        const auto stored = x11::storedKeyCode(key);
        const bool modifierKey = isModifierXKey(key);
        const auto target = x11::xKeyCode(active.targetKeyCode);
        const bool modifierTarget = isModifierOnlyKey(active.targetKeyCode);
        std::uint64_t flags;
        {
            std::lock_guard lock(mutex);
            down.erase(key);
            flags = flagsLocked();
        }
        heldGrabbed.erase(key);
        heldModifiers.erase(key);
        if (modifierKey) {
            if (modifierTarget)
                deliver({EventType::flagsChanged, *stored, flags, false, false});
        } else if (!modifierTarget && target && *target == key) {
            deliver({EventType::keyUp, active.targetKeyCode, flags, false, false});
        }
    }

    // Async thaws the keyboard and keeps the grab until the key is released, so its repeats and
    // release stay with us. Replay ends the grab and lets the server process the press again as if
    // it had not been grabbed.
    void allow(bool swallow, xcb_timestamp_t time)
    {
        xcb_allow_events(conn, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, time);
        // Requests are buffered; without the flush the keyboard could stay frozen while the loop
        // sleeps in poll().
        xcb_flush(conn);
    }

    void deliver(const KeyEvent &event)
    {
        if (sink)
            sink->handleTapEvent(event);
    }

    void handleXkb(const xcb_generic_event_t *event)
    {
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t *>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
            loadKeymap();
        } else if (xkbType == XCB_XKB_STATE_NOTIFY && xkbState) {
            const auto *state = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
            // Read before the update for comparison: a layout going from 0 to 1 continues to the
            // paste key lookup, an equal value returns below.
            const xkb_layout_index_t before = xkb_state_serialize_layout(xkbState, XKB_STATE_LAYOUT_EFFECTIVE);
            xkb_state_update_mask(xkbState, state->baseMods, state->latchedMods, state->lockedMods,
                                  std::uint32_t(state->baseGroup), std::uint32_t(state->latchedGroup), state->lockedGroup);
            // A modifier alone moves no key; only a change of layout can.
            if (xkb_state_serialize_layout(xkbState, XKB_STATE_LAYOUT_EFFECTIVE) == before)
                return;
        } else {
            return;
        }
        const std::uint8_t paste = findPasteKey();
        {
            std::lock_guard lock(mutex);
            if (paste == pasteKey)
                return;
        }
        // The new key is announced only once its grab is in place.
        applyGrabs(paste);
        std::lock_guard lock(mutex);
        pasteKey = paste;
    }

    void handle(const xcb_generic_event_t *event)
    {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_GE_GENERIC) {
            const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            if (ge->extension != xiOpcode)
                return;
            const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
            // Raw presses pass zeros for state and time, which notePress() reads only for grabbed
            // ones. Flagged repeats are dropped here.
            if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS && !(raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT))
                notePress(std::uint8_t(raw->detail), false, 0, 0);
            else if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE)
                noteRelease(std::uint8_t(raw->detail));
            return;
        }
        // Key events sent by other clients (the sent flag) never come from our grabs.
        if (event->response_type == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
            notePress(press->detail, true, press->state, press->time);
            return;
        }
        if (event->response_type == XCB_KEY_RELEASE) {
            noteRelease(reinterpret_cast<const xcb_key_release_event_t *>(event)->detail);
            return;
        }
        // Errors of unchecked requests arrive as type 0; a base of 0 must not match them.
        if (type == xkbEventBase && xkbEventBase != 0)
            handleXkb(event);
    }

    // Each pass applies, drains and only then sleeps. The round trips of applying may read events
    // into the xcb queue, and poll() watches just the socket, so those events would lie unhandled
    // if draining came first.
    void loop()
    {
        const int fd = xcb_get_file_descriptor(conn);
        while (!stopping) {
            if (configurationPending())
                applyConfiguration();
            const bool goOn = drainEvents(conn, [this](xcb_generic_event_t *event) {
                handle(event);
                std::free(event);
                return !stopping;
            });
            if (!goOn)
                return;
            if (xcb_connection_has_error(conn)) {
                invalid = true;
                qCWarning(lcHotkeyTap) << "The X connection of the hotkey broke";
                return;
            }
            if (configurationPending())
                continue;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                invalid = true;
                return;
            }
            // One read resets the counter, however many wake() calls were added up; left unread,
            // it would make every later poll() return at once.
            if (fds[1].revents & POLLIN) {
                std::uint64_t value;
                [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
            }
        }
    }

    void run()
    {
        startOk = setup();
        started.release();
        if (startOk)
            loop();
        // Wake anyone waiting for a configuration that will never be applied.
        appliedChanged.notify_all();
    }

    // Can run twice, from stop() and from the destructor, because each pointer and descriptor is
    // reset after it is freed. The tap thread must have ended.
    void cleanup()
    {
        if (xkbState)
            xkb_state_unref(xkbState);
        if (keymap)
            xkb_keymap_unref(keymap);
        if (xkbContext)
            xkb_context_unref(xkbContext);
        xkbState = nullptr;
        keymap = nullptr;
        xkbContext = nullptr;
        if (conn)
            xcb_disconnect(conn);
        conn = nullptr;
        if (wakeFd >= 0)
            ::close(wakeFd);
        wakeFd = -1;
    }
};

// The parameter has been moved from, so the probe gets the member. This relies on m_display being
// declared before m_grabProbe, as members are initialized in declaration order.
X11HotkeyTap::X11HotkeyTap(QByteArray display)
    : m_display(std::move(display))
    , m_grabProbe(std::make_shared<X11KeyboardGrabProbe>(m_display))
{
}

std::function<std::optional<QString>()> X11HotkeyTap::secureInputProbe() const
{
    return [probe = m_grabProbe] { return probe->grabOwner(); };
}

X11HotkeyTap::~X11HotkeyTap() { stop(); }

// Restarts the tap if it is already running. The sink is kept as a plain pointer and called on the
// tap thread, so it must live until stop() has returned.
bool X11HotkeyTap::start(HotkeyTapSink &sink)
{
    stop();
    auto worker = std::make_shared<Worker>();
    worker->display = m_display;
    worker->sink = &sink;
    {
        std::lock_guard lock(worker->mutex);
        worker->pending = m_configuration;
        worker->pendingSerial = 1;
    }
    worker->thread = QThread::create([worker] { worker->run(); });
    worker->thread->setObjectName(QStringLiteral("Vesko hotkey tap"));
    worker->thread->start(QThread::HighestPriority);
    worker->started.acquire();
    if (!worker->startOk) {
        worker->thread->wait();
        delete worker->thread;
        return false;
    }
    m_worker = std::move(worker);
    return true;
}

// Must not be called on the tap thread, for instance from the sink, since it waits for that
// thread. After it returns the sink gets no more calls.
void X11HotkeyTap::stop()
{
    if (!m_worker)
        return;
    m_worker->stopping = true;
    m_worker->wake();
    m_worker->thread->wait();
    delete m_worker->thread;
    m_worker->thread = nullptr;
    m_worker->cleanup();
    m_worker.reset();
}

TapHealth X11HotkeyTap::health() const
{
    if (!m_worker || m_worker->invalid || m_worker->thread->isFinished())
        return TapHealth::invalid;
    return TapHealth::enabled;
}

// The configuration is kept in the tap too, so one set before start() is handed to the worker
// there. Returns without waiting for the grabs; waitUntilConfigured() does that.
void X11HotkeyTap::configure(const TapConfiguration &configuration)
{
    m_configuration = configuration;
    if (!m_worker)
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->pending = configuration;
        ++m_worker->pendingSerial;
    }
    m_worker->wake();
}

bool X11HotkeyTap::waitUntilConfigured(std::chrono::milliseconds timeout) const
{
    if (!m_worker)
        return false;
    std::unique_lock lock(m_worker->mutex);
    // With pendingSerial 3 and appliedSerial 2 the wait goes on, as the newest configuration
    // counts. A timeout or a broken connection gives false.
    return m_worker->appliedChanged.wait_for(lock, timeout, [&] {
        return m_worker->appliedSerial == m_worker->pendingSerial || m_worker->invalid;
    }) && !m_worker->invalid;
}

// Answers from the tracked set, so a key that is neither a modifier nor the target reads as up
// even while held.
bool X11HotkeyTap::isKeyDown(std::uint16_t keyCode) const
{
    const auto key = x11::xKeyCode(keyCode);
    if (!m_worker || !key)
        return false;
    std::lock_guard lock(m_worker->mutex);
    return m_worker->down.count(*key) > 0;
}

std::uint64_t X11HotkeyTap::currentFlags() const
{
    if (!m_worker)
        return 0;
    std::lock_guard lock(m_worker->mutex);
    return m_worker->flagsLocked();
}

std::uint16_t X11HotkeyTap::pasteKeyCode() const
{
    if (!m_worker)
        return kVKeyCode;
    std::uint8_t key;
    {
        std::lock_guard lock(m_worker->mutex);
        key = m_worker->pasteKey;
    }
    return x11::storedKeyCode(key).value_or(kVKeyCode);
}

// shutdown() leaves the descriptor open for xcb_disconnect() to close, while the tap thread wakes
// from poll() and meets a connection error.
void X11HotkeyTap::breakConnectionForTesting()
{
    if (m_worker && m_worker->conn)
        ::shutdown(xcb_get_file_descriptor(m_worker->conn), SHUT_RDWR);
}

} // namespace vesko::hotkey
