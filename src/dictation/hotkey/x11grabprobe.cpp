#include "x11grabprobe.h"

#include <algorithm>

#include <QByteArrayList>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vesko::hotkey {

namespace {

xcb_atom_t probeAtom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

/// The property's bytes, at most 4 KiB of them.
QByteArray probeProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    QByteArray bytes;
    if (reply && reply->format == 8)
        bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return bytes;
}

std::optional<quint32> probeCardinal(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

} // namespace

X11KeyboardGrabProbe::X11KeyboardGrabProbe(QByteArray display)
    : m_display(std::move(display))
{
}

X11KeyboardGrabProbe::~X11KeyboardGrabProbe()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11KeyboardGrabProbe::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    if (m_display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    m_connection = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return false;
    }
    // An unmapped input-only window whose property changes tell the server's time.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_clockWindow = xcb_generate_id(m_connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clockWindow, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
}

std::optional<std::uint32_t> X11KeyboardGrabProbe::serverTime()
{
    xcb_connection_t *c = m_connection;
    // Appending nothing changes nothing but still sends PropertyNotify, stamped by the server.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, m_clockWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool stamp = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
        const std::uint32_t time = stamp ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        std::free(event);
        if (stamp)
            return time;
    }
    return std::nullopt;
}

bool X11KeyboardGrabProbe::keyboardGrabbedElsewhere()
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return false;
    const auto now = serverTime();
    if (!now)
        return false;
    xcb_connection_t *c = m_connection;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A grab stamped in the future is refused, so it never takes the keyboard: keys typed
    // meanwhile, and the focused window's focus, stay where they are. The server answers
    // AlreadyGrabbed before it looks at the time while another client holds the keyboard.
    const xcb_timestamp_t future = *now + (1u << 30);
    auto *reply = xcb_grab_keyboard_reply(c, xcb_grab_keyboard(c, 0, root, future, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    bool grabbed = false;
    if (reply) {
        grabbed = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
        if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        free(reply);
    }
    return grabbed;
}

std::optional<QString> X11KeyboardGrabProbe::activeWindowName()
{
    xcb_connection_t *c = m_connection;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto active = probeCardinal(c, root, probeAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || !*active)
        return QString();
    const xcb_window_t window = *active;
    // A grab while our own window is active is ours (a menu of this application).
    if (const auto pid = probeCardinal(c, window, probeAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL); pid && *pid == quint32(::getpid()))
        return std::nullopt;
    return nameOfWindow(probeProperty(c, window, probeAtom(c, "_NET_WM_NAME"), probeAtom(c, "UTF8_STRING")),
                        probeProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING),
                        probeProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
}

QString X11KeyboardGrabProbe::nameOfWindow(const QByteArray &netWmName, const QByteArray &wmName, const QByteArray &wmClass)
{
    QString name = QString::fromUtf8(netWmName).trimmed();
    if (name.isEmpty())
        name = QString::fromLatin1(wmName).trimmed();
    if (name.isEmpty()) {
        // WM_CLASS is "instance\0class\0": the class names the application.
        const QList<QByteArray> parts = wmClass.split('\0');
        if (parts.size() >= 2)
            name = QString::fromLatin1(parts.at(1)).trimmed();
    }
    // At most 80 units, never half of a surrogate pair.
    qsizetype length = std::min<qsizetype>(name.size(), kMaxNameLength);
    if (length < name.size() && length > 0 && name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length);
}

std::optional<QString> X11KeyboardGrabProbe::grabOwner()
{
    if (!keyboardGrabbedElsewhere())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!connect())
        return unnamedApplication();
    const auto name = activeWindowName();
    if (!name)
        return std::nullopt;
    return name->isEmpty() ? unnamedApplication() : *name;
}

} // namespace vesko::hotkey
