/*
 * Learns where the window manager puts a new window by mapping a one-pixel window of its own and
 * polling until it becomes viewable. start() creates it, poll() asks the X server for its state,
 * and finish() destroys it and emits placed() with the position, or with nothing after a timeout.
 * A non-zero m_window marks a run in progress. Each poll waits for server replies on the calling
 * thread.
 */
#include "placementprobe.h"

#include "logging.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

VESKO_LOGGING_CATEGORY(lcPlacement, "Overlay")

namespace vesko::overlay {

namespace {

// Null on any platform other than xcb, which is how start() comes to return false there.
xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The zero asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request fails.
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

template <std::size_t N>
void setCardinals(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::array<uint32_t, N> &values)
{
    // With format 32 the length counts 32-bit items, not bytes, so N is passed as it is.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 32, uint32_t(N), values.data());
}

} // namespace

PlacementProbe::PlacementProbe(QObject *parent)
    : QObject(parent)
{
    m_poll.setInterval(15);
    connect(&m_poll, &QTimer::timeout, this, &PlacementProbe::poll);
}

PlacementProbe::~PlacementProbe()
{
    // Covers destruction in the middle of a run; placed() is not emitted then.
    if (auto *c = connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
}

bool PlacementProbe::start()
{
    // A second call during a run joins it: the window and the start time are kept, and one
    // placed() answers both calls.
    if (m_window)
        return true;
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    m_window = xcb_generate_id(c);
    // The values must follow the bit order of the mask: back pixmap first, then border pixel.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL, values);
    // A plain window (the desktops place other kinds elsewhere), never focused: no input, no
    // user time, off the task bar and the pager.
    setCardinals<9>(c, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, {1 | 2, 0, 1, 0, 0, 0, 0, 0, 0});
    // Its size only: a window with no place of its own is put where the window manager works.
    std::array<uint32_t, 18> normal{};
    normal[0] = 16 | 32;
    // Equal minimum and maximum sizes fix the window at 1 by 1; the position fields stay zero and
    // unflagged.
    normal[5] = normal[6] = normal[7] = normal[8] = 1;
    setCardinals<18>(c, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, normal);
    setCardinals<1>(c, m_window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")});
    setCardinals<2>(c, m_window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                    {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")});
    setCardinals<1>(c, m_window, atom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, {0});
    setCardinals<1>(c, m_window, atom(c, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, {0});
    if (const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS"))
        setCardinals<5>(c, m_window, motif, motif, {2, 0, 0, 0, 0}); // no decorations
    static const char name[] = "vesko-placement\0Vesko";
    // WM_CLASS is two null-terminated strings in a row; sizeof counts both with their terminators,
    // where strlen would stop after the first.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof name, name);
    // Mapped only after the properties are set, so that the window manager finds them when it
    // handles the new window.
    xcb_map_window(c, m_window);
    xcb_flush(c);
    m_startedAt = std::chrono::steady_clock::now();
    m_poll.start();
    return true;
}

void PlacementProbe::poll()
{
    xcb_connection_t *c = connection();
    if (!c || !m_window) {
        finish(std::nullopt);
        return;
    }
    // Viewable once the window manager has mapped it, placed.
    auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (viewable) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Translating the window's own origin to root coordinates gives the screen position even
        // if the window manager has reparented it into a frame. If the request fails, the next
        // tick tries again until the time runs out.
        if (auto *place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, m_window, root, 0, 0), nullptr)) {
            const QPoint at(place->dst_x, place->dst_y);
            free(place);
            finish(at);
            return;
        }
    }
    // Tested after the viewable check, so a placement first seen on a late tick still counts.
    if (std::chrono::steady_clock::now() - m_startedAt > kPatience) {
        qCInfo(lcPlacement) << "The window manager placed no window within" << kPatience.count() << "ms";
        finish(std::nullopt);
    }
}

void PlacementProbe::finish(std::optional<QPoint> at)
{
    m_poll.stop();
    if (auto *c = connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
    // Cleared before the signal, so a slot may call start() again at once and the destructor does
    // not destroy the window twice.
    m_window = 0;
    Q_EMIT placed(at);
}

} // namespace vesko::overlay
