/*
 * Types keys, moves the pointer and takes screenshots on a GNOME or Plasma Wayland session, and
 * records through XInput which raw keys reach the X server. VESKO_TEST_COMPOSITOR picks the route:
 * on GNOME, D-Bus calls to Mutter's RemoteDesktop and the Screenshot portal; on Plasma,
 * hand-written Wayland requests to KWin's fake input, and a D-Bus call whose pixels come through a
 * pipe. WaylandKeyboard opens its route when constructed, and send() then goes by whether
 * m_session or m_socket is set. The X witness reads on a thread of its own and shares its key list
 * under a mutex.
 */
#include "waylandsession.h"

#include "desktopharness.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QUuid>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace vesko::e2e {

namespace {

const QString kMutterRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

// A failure or timeout also comes back as a message, only not of type ReplyMessage, so callers
// test the type before they use the arguments.
QDBusMessage callMutter(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kMutterRemoteDesktop, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// A failed query counts as no owner, which lets callers simply poll this.
bool nameHasOwner(const QString &name)
{
    const QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value();
}

// The Wayland wire: a header of the object and (size << 16 | opcode), then 32-bit words.
void putWord(QByteArray &out, quint32 word) { out.append(reinterpret_cast<const char *>(&word), 4); }

// The length counts the closing zero but not the padding: "abcd" is sent as length 5 followed by 8
// bytes, "abc" as length 4 followed by 4.
void putString(QByteArray &out, const QByteArray &text)
{
    putWord(out, quint32(text.size() + 1));
    QByteArray padded = text + '\0';
    while (padded.size() % 4)
        padded += '\0';
    out += padded;
}

// The size includes the 8 header bytes. With one word of arguments and opcode 1 the second word is
// 12 << 16 | 1, or 0x000C0001.
QByteArray request(quint32 object, quint32 opcode, const QByteArray &arguments = {})
{
    QByteArray out;
    putWord(out, object);
    putWord(out, quint32((8 + arguments.size()) << 16) | opcode);
    return out + arguments;
}

// A stream socket may take only part of the bytes, so each write goes on from where the last one
// ended.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One message from the compositor, with its header already split off: `body` holds only the
// arguments.
struct Event {
    quint32 object = 0;
    quint32 opcode = 0;
    QByteArray body;
};

// Reads events until `wanted` is seen or the connection fails; each event goes to `seen`.
bool readUntil(int fd, QByteArray &pending, const std::function<bool(const Event &)> &seen, std::chrono::milliseconds timeout)
{
    // A fixed deadline, from which the remaining time is worked out on each pass, so interruptions
    // and unrelated events do not stretch the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several events or only part of one. Whole events are taken off the
        // front, and a partial one stays in `pending` until more bytes arrive.
        while (pending.size() >= 8) {
            quint32 header[2];
            std::memcpy(header, pending.constData(), 8);
            const quint32 size = header[1] >> 16;
            // The size counts the header itself. A smaller value cannot be a real event, and with
            // 0 the loop would never advance.
            if (size < 8)
                return false;
            if (quint32(pending.size()) < size)
                break;
            // A second word of 0x000C0000 means 12 bytes and opcode 0, which leaves a body of 4
            // bytes.
            Event event{header[0], header[1] & 0xffff, pending.mid(8, size - 8)};
            pending.remove(0, size);
            // wl_display.error ends the connection.
            if (event.object == 1 && event.opcode == 0)
                return false;
            if (seen(event))
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue; // a child of the test ended meanwhile
        // Zero means that the deadline passed without data.
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

} // namespace

// Seconds on a clock that wall clock changes do not move. The starting point is arbitrary, so only
// differences and order mean something: 12 s and 500000000 ns give 12.5.
double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Shared between the reading thread and the witness's callers. `mutex` guards `keys`; the
// connection and the pipe are set up before the thread starts and released after it has been
// joined.
struct XRawKeyWitness::State {
    xcb_connection_t *connection = nullptr;
    int stopFd[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex mutex;
    struct Key {
        bool press;
        unsigned code;
        double at;
    };
    std::vector<Key> keys;

    // The thread's body: empties the event queue, then sleeps until X or the stop pipe has
    // something. It returns on a connection error, a failed poll or a stop.
    void run(std::uint8_t xiOpcode)
    {
        const int fd = xcb_get_file_descriptor(connection);
        for (;;) {
            // xcb may already have read events into its own queue, and those would not wake
            // poll(). The queue is therefore emptied before each wait.
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
                // XInput 2 events all arrive as generic events, so the extension's opcode and the
                // event type together tell them apart. The 0x7f mask drops the bit that marks
                // events sent by a client.
                if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xiOpcode
                    && (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                    const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
                    // Auto-repeat is left out, so a key held down counts as one press. The time
                    // stored is when this thread read the event, not the server's own timestamp.
                    if (!(raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT)) {
                        std::lock_guard lock(mutex);
                        // X key codes are evdev codes plus 8.
                        keys.push_back({generic->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->detail - 8u, monotonicSeconds()});
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection))
                return;
            // Both `revents` start at 0, so a poll interrupted by a signal is not mistaken for a
            // stop below.
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
        }
    }
};

// Each early return leaves m_watching unset and no thread running; the destructor copes with
// whatever part had been set up.
XRawKeyWitness::XRawKeyWitness()
    : m_state(std::make_unique<State>())
{
    m_state->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_state->connection) || ::pipe2(m_state->stopFd, O_CLOEXEC) != 0)
        return;
    // The reply belongs to xcb's cache and must not be freed, unlike the version reply below.
    const xcb_query_extension_reply_t *xi = xcb_get_extension_data(m_state->connection, &xcb_input_id);
    if (!xi || !xi->present)
        return;
    // The server expects a client to announce its XInput 2 version before it selects events. The
    // answer itself is not used, only freed.
    std::free(xcb_input_xi_query_version_reply(m_state->connection, xcb_input_xi_query_version(m_state->connection, 2, 2), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_state->connection)).data->root;
    // The request sends the mask bits straight from behind the header, so the two must be
    // adjacent; the 1 in the header is the mask's length in 32-bit words.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_generic_error_t *error = xcb_request_check(m_state->connection,
                                                   xcb_input_xi_select_events_checked(m_state->connection, root, 1, &mask.head));
    if (error) {
        std::free(error);
        return;
    }
    // The lambda holds a plain pointer to the state. It lives on the heap and the destructor joins
    // the thread first, so the pointer stays valid for the thread's whole life.
    m_state->thread = std::thread([state = m_state.get(), opcode = xi->major_opcode] { state->run(opcode); });
    m_watching = true;
}

XRawKeyWitness::~XRawKeyWitness()
{
    // The thread sleeps without a timeout, so a byte in the pipe is what wakes it. It has to be
    // joined before the descriptors and the connection it uses are closed.
    if (m_state->thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(m_state->stopFd[1], &stop, 1);
        m_state->thread.join();
    }
    // -1 marks a pipe that was never made.
    for (int fd : m_state->stopFd)
        if (fd >= 0)
            ::close(fd);
    xcb_disconnect(m_state->connection);
}

// Counts since the witness was made. `code` is an evdev code, as WaylandKeyboard takes: left Shift
// is 42 here, although X reports it as 50.
int XRawKeyWitness::presses(unsigned code) const
{
    std::lock_guard lock(m_state->mutex);
    return int(std::count_if(m_state->keys.begin(), m_state->keys.end(), [&](const State::Key &key) { return key.press && key.code == code; }));
}

QString XRawKeyWitness::seen() const
{
    std::lock_guard lock(m_state->mutex);
    QStringList lines;
    for (const State::Key &key : m_state->keys)
        lines << QStringLiteral("%1 %2 at %3").arg(key.press ? QStringLiteral("press") : QStringLiteral("release")).arg(key.code).arg(key.at, 0, 'f', 3);
    return lines.join(u'\n');
}

QString waylandCompositor()
{
    return qEnvironmentVariable("VESKO_TEST_COMPOSITOR");
}

// An empty result means that everything needed is there. The KDE portal file is required whatever
// the compositor, the GNOME one only on GNOME.
QString missingDesktopPortals(const QString &compositor)
{
    QStringList needed{QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                       QStringLiteral("/usr/share/xdg-desktop-portal/portals/kde.portal")};
    if (compositor == QLatin1String("gnome"))
        needed << QStringLiteral("/usr/share/xdg-desktop-portal/portals/gnome.portal");
    QStringList missing;
    for (const QString &path : needed) {
        // An empty file counts as missing, like one that is not there.
        const QFileInfo file(path);
        if (!file.isFile() || file.size() == 0)
            missing << path;
    }
    return missing.join(QStringLiteral(", "));
}

// Failures are left in m_error. The open functions set their own reason, and the general one is
// used only if they gave none.
WaylandKeyboard::WaylandKeyboard()
    : m_compositor(waylandCompositor())
{
    bool opened = false;
    if (m_compositor == QLatin1String("gnome"))
        opened = openMutter();
    else if (m_compositor == QLatin1String("plasma"))
        opened = openKwin();
    else
        m_error = QStringLiteral("not on the Wayland test desktop");
    if (!opened && m_error.isEmpty())
        m_error = QStringLiteral("the compositor took no input device");
    if (!opened)
        return;
    // The throwaway first key: left Shift, which types nothing.
    if (!tap(leftShift))
        m_error = QStringLiteral("the first key did not reach the compositor");
}

WaylandKeyboard::~WaylandKeyboard()
{
    // release() erases from m_held, so the loop runs over a copy. Keys still down are let go while
    // the session or socket is open, so none stays pressed in the compositor.
    const std::set<unsigned> held = m_held;
    for (unsigned code : held)
        release(code);
    if (!m_session.isEmpty())
        callMutter(m_session, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Stop"));
    if (m_socket >= 0)
        ::close(m_socket);
}

bool WaylandKeyboard::openMutter()
{
    // Mutter names its remote desktop a moment after the shell's own name.
    if (!waitUntil([] { return nameHasOwner(kMutterRemoteDesktop); }, 20s)) {
        m_error = QStringLiteral("Mutter's RemoteDesktop never appeared on the session bus");
        return false;
    }
    const QDBusMessage created = callMutter(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kMutterRemoteDesktop,
                                            QStringLiteral("CreateSession"));
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        m_error = QStringLiteral("CreateSession: ") + created.errorMessage();
        return false;
    }
    // Kept before Start is tried, so the destructor sends Stop even for a session that did not
    // start.
    m_session = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QDBusMessage started = callMutter(m_session, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Start"));
    if (started.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("Start: ") + started.errorMessage();
        return false;
    }
    return true;
}

// Speaks the Wayland protocol directly: connect, list the globals, find the fake input, bind it
// and authenticate. Object ids are handed out here by hand: 1 is the display, 2 the registry, 3
// the first callback and 4 the fake input.
bool WaylandKeyboard::openKwin()
{
    // "wayland-0" in /run/user/1000 gives /run/user/1000/wayland-0; an absolute WAYLAND_DISPLAY is
    // used as it is.
    const QString path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(qEnvironmentVariable("WAYLAND_DISPLAY"));
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // A path as long as sun_path is refused too, which leaves room for the closing zero that the
    // zeroed address supplies.
    if (m_socket < 0 || encoded.size() >= qsizetype(sizeof address.sun_path)) {
        m_error = QStringLiteral("no socket for ") + path;
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        m_error = QStringLiteral("could not connect to ") + path;
        return false;
    }
    // wl_display.get_registry (new id 2), then wl_display.sync (new id 3): the globals come
    // before the callback's done.
    QByteArray arguments;
    putWord(arguments, 2);
    QByteArray sync;
    putWord(sync, 3);
    if (!writeAll(m_socket, request(1, 1, arguments) + request(1, 0, sync))) {
        m_error = QStringLiteral("the compositor closed its socket");
        return false;
    }
    quint32 name = 0, version = 0;
    QByteArray pending;
    const bool done = readUntil(m_socket, pending, [&](const Event &event) {
        // A wl_registry.global event carries the global's number, the interface name as a string,
        // and the version.
        if (event.object == 2 && event.opcode == 0 && event.body.size() >= 12) {
            quint32 words[2];
            std::memcpy(words, event.body.constData(), 8);
            const QByteArray interface = event.body.mid(8, qsizetype(words[1]) - 1);
            // The version follows the padded string. "org_kde_kwin_fake_input" has 23 characters,
            // so its length word is 24 and the version lies at 8 + 24 = 32.
            const qsizetype at = 8 + ((qsizetype(words[1]) + 3) / 4) * 4;
            if (interface == "org_kde_kwin_fake_input" && event.body.size() >= at + 4) {
                name = words[0];
                std::memcpy(&version, event.body.constData() + at, 4);
            }
        }
        // Any event on object 3 is the callback's done: all globals have been listed, whether or
        // not the wanted one was among them.
        return event.object == 3;
    }, 60s); // KWin first reads this program's whole file, twice: seconds for a sanitizer build
    if (!done) {
        m_error = QStringLiteral("KWin's globals did not come: it closed the connection, sent an error or kept silent");
        return false;
    }
    // `name` is still 0 when the interface was not listed. Version 4 is what is bound below, so an
    // older one cannot be used.
    if (name == 0 || version < 4) {
        m_error = QStringLiteral("KWin offers no fake input with keys (version %1)").arg(version);
        return false;
    }
    // wl_registry.bind (new id 4), then authenticate: KWin lets it through on the test desktop.
    m_fakeInput = 4;
    // Later callbacks count up from here. The server expects new ids without gaps, so each number
    // is used for exactly one object.
    m_nextId = 5;
    // The registry does not know the type of the new object, so bind sends the interface name and
    // version ahead of the new id.
    QByteArray bind;
    putWord(bind, name);
    putString(bind, "org_kde_kwin_fake_input");
    putWord(bind, 4);
    putWord(bind, m_fakeInput);
    QByteArray authenticate;
    putString(authenticate, "Vesko tests");
    putString(authenticate, "keys of the desktop tests");
    // A successful write only means that the bytes left. The round trip waits until KWin has
    // worked through them, and a protocol error makes it fail.
    if (!writeAll(m_socket, request(2, 0, bind) + request(m_fakeInput, 0, authenticate)) || !kwinRoundTrip()) {
        m_error = QStringLiteral("KWin refused its fake input");
        return false;
    }
    return true;
}

// The compositor handles requests in order, so the callback's answer proves that everything sent
// before it has been handled. A protocol error, a closed socket or ten seconds of silence gives
// false.
bool WaylandKeyboard::kwinRoundTrip()
{
    const quint32 callback = m_nextId++;
    QByteArray sync;
    putWord(sync, callback);
    if (!writeAll(m_socket, request(1, 0, sync)))
        return false;
    QByteArray pending;
    return readUntil(m_socket, pending, [&](const Event &event) { return event.object == callback; }, 10s);
}

// The wait follows every change, so a tap takes at least 100 ms here.
bool WaylandKeyboard::sendToMutter(unsigned code, bool down)
{
    const QDBusMessage reply = callMutter(m_session, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                          QStringLiteral("NotifyKeyboardKeycode"), {quint32(code), down});
    // Nothing tells when Mutter has handed the key on (next frame, 60 Hz): three frames apart,
    // as a quick typist's keys come.
    std::this_thread::sleep_for(50ms);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool WaylandKeyboard::sendToKwin(unsigned code, bool down)
{
    QByteArray arguments;
    putWord(arguments, code);
    putWord(arguments, down ? 1 : 0);
    // keyboard_key is request 10 of org_kde_kwin_fake_input.
    return writeAll(m_socket, request(m_fakeInput, 10, arguments)) && kwinRoundTrip();
}

// Moves to a point in desktop coordinates. KWin takes it directly; for Mutter the position is
// first made known by driving the pointer into a corner.
bool WaylandKeyboard::movePointerTo(double x, double y)
{
    if (!m_session.isEmpty()) {
        // Mutter moves a pointer without a stream by steps only, and keeps a step that would
        // leave every monitor on the monitor it started on: short steps down, then left into
        // the bottom-left corner of the desktop (the top-left one would open the overview),
        // where it stops, then on from there.
        const auto step = [this](double dx, double dy) {
            return callMutter(m_session, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                              QStringLiteral("NotifyPointerMotionRelative"), {dx, dy})
                       .type()
                == QDBusMessage::ReplyMessage;
        };
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen ? screen->virtualGeometry() : QRect();
        if (desktop.isEmpty())
            return false;
        constexpr double kStep = 100;
        // The extra step makes sure the edge is reached from anywhere. A height of 1080 gives i
        // from 0 to 11, 12 steps or 1200 px; a width of 1920 gives 21 steps or 2100 px.
        for (int i = 0; i <= desktop.height() / kStep + 1; ++i)
            if (!step(0, kStep))
                return false;
        for (int i = 0; i <= desktop.width() / kStep + 1; ++i)
            if (!step(-kStep, 0))
                return false;
        // QRect's bottom is the last row inside it: 1079 for a desktop that starts at 0 and is
        // 1080 high.
        double atX = desktop.left(), atY = desktop.bottom();
        while (std::abs(x - atX) > 0.5 || std::abs(y - atY) > 0.5) {
            // Each axis is limited on its own. From (0, 1079) to (250, 1000) the steps are (100,
            // -79), (100, 0) and (50, 0).
            const double dx = std::clamp(x - atX, -kStep, kStep), dy = std::clamp(y - atY, -kStep, kStep);
            if (!step(dx, dy))
                return false;
            atX += dx;
            atY += dy;
        }
        return true;
    }
    if (m_socket >= 0 && m_fakeInput) {
        // pointer_motion_absolute is request 9 of org_kde_kwin_fake_input, in 24.8 fixed point.
        QByteArray arguments;
        // 100.5 becomes 25728. The cast through qint32 keeps the sign of a coordinate left of or
        // above the origin.
        putWord(arguments, quint32(qint32(x * 256)));
        putWord(arguments, quint32(qint32(y * 256)));
        return writeAll(m_socket, request(m_fakeInput, 9, arguments)) && kwinRoundTrip();
    }
    return false;
}

// m_fakeInput is 0 until KWin's globals have been checked, so a socket that is merely connected is
// not used for keys.
bool WaylandKeyboard::send(unsigned code, bool down)
{
    if (!m_session.isEmpty())
        return sendToMutter(code, down);
    if (m_socket >= 0 && m_fakeInput)
        return sendToKwin(code, down);
    return false;
}

// Only a key that was sent successfully is remembered as held; the destructor relies on that list.
bool WaylandKeyboard::press(unsigned code)
{
    if (!send(code, true))
        return false;
    m_held.insert(code);
    return true;
}

// The key is forgotten before it is sent, so a failed release is not tried again by the
// destructor.
bool WaylandKeyboard::release(unsigned code)
{
    m_held.erase(code);
    return send(code, false);
}

bool WaylandKeyboard::tap(unsigned code)
{
    return press(code) && release(code);
}

bool WaylandKeyboard::chord(unsigned modifier, unsigned code)
{
    const bool pressed = press(modifier);
    const bool tapped = pressed && tap(code);
    // release() stands first so that it runs even when the press or the tap failed; the other way
    // round, && would skip it and leave the modifier down.
    return release(modifier) && tapped;
}

// Taps left Shift, which types nothing, until the X server reports one of the taps. At least one
// is made, even with a timeout of zero, and a tap that cannot be sent ends the wait at once.
bool WaylandKeyboard::waitUntilXWaylandTakesKeys(const XRawKeyWitness &witness, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // The witness counts from its creation, so only a rise above the count taken before this
        // tap shows that a key arrived.
        const int before = witness.presses(leftShift);
        if (!tap(leftShift))
            return false;
        if (waitUntil([&] { return witness.presses(leftShift) > before; }, 500ms))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

namespace {

// The portal's first reply only acknowledges the request; the result follows as a Response signal
// on a request object.
QImage gnomeScreenshot(QString *error, std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("vesko") + QUuid::createUuid().toString(QUuid::Id128);
    // The request's path is worked out in advance from the caller's bus name and the token:
    // ":1.42" becomes "1_42". The token is hexadecimal without dashes, as object paths allow only
    // letters, digits and underscores.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    detail::PortalResponse response;
    // Subscribed before the call is made, because a quick Response could otherwise come before
    // anyone listens.
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &response, SLOT(take(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("interactive"), false}, {QStringLiteral("handle_token"), token}};
    // The portal's first answer waits for the portal to start, which a loaded machine makes slow.
    const QDBusMessage asked = bus.call(call, QDBus::Block, int(std::max<std::chrono::milliseconds>(timeout, 30s).count()));
    QImage image;
    if (asked.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = QStringLiteral("the Screenshot portal: ") + asked.errorMessage();
    } else if (!waitUntil([&] { return response.code.has_value(); }, timeout)) {
        if (error)
            *error = QStringLiteral("the Screenshot portal never answered");
    } else if (*response.code != 0) {
        if (error)
            *error = QStringLiteral("the Screenshot portal answered %1").arg(*response.code);
    } else {
        // The portal answers with a file URI. The picture is loaded into memory and the file
        // deleted, so screenshots do not pile up.
        const QString file = QUrl(response.results.value(QStringLiteral("uri")).toString()).toLocalFile();
        image.load(file);
        QFile::remove(file);
        if (image.isNull() && error)
            *error = QStringLiteral("the Screenshot portal's file could not be read: ") + file;
    }
    // `response` is a local object, so the subscription ends before it goes out of scope.
    bus.disconnect(QStringLiteral("org.freedesktop.portal.Desktop"), requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &response, SLOT(take(uint, QVariantMap)));
    return image;
}

// The reply describes the picture (size, stride and format), while the pixels themselves come
// through the pipe.
QImage kwinScreenshot(QString *error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("no pipe");
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                       QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap() << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    ::close(fds[1]);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 15000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        ::close(fds[0]);
        if (error)
            *error = QStringLiteral("KWin's ScreenShot2: ") + reply.errorMessage();
        return {};
    }
    // The map arrives as a still encoded D-Bus argument, which qdbus_cast unpacks. A missing key
    // reads as 0 and is caught by the size check below.
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const int width = meta.value(QStringLiteral("width")).toInt();
    const int height = meta.value(QStringLiteral("height")).toInt();
    const int stride = meta.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(meta.value(QStringLiteral("format")).toInt());
    QByteArray data;
    char buffer[1 << 16];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    ::close(fds[0]);
    // Stride is the length of a row in bytes and may be more than width * 4. A 1920x1080 picture
    // with stride 7680 needs at least 7680 * 1080 = 8294400 bytes; a shorter one is refused, as
    // QImage would read past the buffer.
    if (width <= 0 || height <= 0 || stride < width * 4 || data.size() < qsizetype(stride) * height) {
        if (error)
            *error = QStringLiteral("KWin's ScreenShot2 sent %1 bytes for %2x%3").arg(data.size()).arg(width).arg(height);
        return {};
    }
    // A QImage made over foreign memory does not own it, and `data` goes away on return, so a deep
    // copy is handed out.
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format).copy();
}

} // namespace

// `timeout` applies to GNOME only; the KWin route has fixed limits of its own.
QImage waylandScreenshot(QString *error, std::chrono::milliseconds timeout)
{
    const QString compositor = waylandCompositor();
    if (compositor == QLatin1String("gnome"))
        return gnomeScreenshot(error, timeout);
    if (compositor == QLatin1String("plasma"))
        return kwinScreenshot(error);
    if (error)
        *error = QStringLiteral("not on the Wayland test desktop");
    return {};
}

// Writes a PNG into the "screenshots" folder under VESKO_BINARY_DIR, making the folder when
// needed. A picture saved earlier under the same name is replaced.
bool saveWaylandScreenshot(const QString &name, QString *error)
{
    const QImage image = waylandScreenshot(error);
    if (image.isNull())
        return false;
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return image.save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace vesko::e2e

#include "moc_waylandsession.cpp"
