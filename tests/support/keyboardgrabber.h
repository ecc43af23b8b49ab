/*
 * Opens a second X connection and maps a window on it, then competes for the keyboard as a
 * separate client would. grab() polls: until the root window's _NET_ACTIVE_WINDOW names this
 * window it keeps asking for activation, and after that it tries the grab itself. The constructor
 * reports no failure; a connection that did not open shows as false from grab(), so call release()
 * only after a grab() that succeeded.
 */
#pragma once
// Another application that takes the keyboard, as a password prompt does: a managed window
// named `title`, made active through the window manager, that holds an active keyboard grab
// until release() or its end. Its own X connection; xcb only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vesko::test {

class KeyboardGrabber {
public:
    explicit KeyboardGrabber(const QString &title)
    {
        m_conn = xcb_connect(nullptr, nullptr);
        // xcb_connect gives an error object rather than null when it fails, so the connection
        // itself has to be asked. The destructor must still disconnect that object.
        if (xcb_connection_has_error(m_conn))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_conn);
        const std::uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, 100, 100, 320, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, values);
        const QByteArray name = title.toUtf8();
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(name.size()), name.constData());
        // WM_CLASS is two NUL-terminated strings, instance then class. Taking 1 off sizeof drops
        // the terminator the compiler adds and leaves 7 + 7 = 14 bytes.
        static const char wmClass[] = "prompt\0Prompt\0";
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass) - 1, wmClass);
        xcb_map_window(m_conn, m_window);
        xcb_flush(m_conn);
    }
    ~KeyboardGrabber()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    /// Waits until the window manager made the window active, then grabs the keyboard.
    bool grab(int ms = 10000)
    {
        if (!m_conn || xcb_connection_has_error(m_conn))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (activeWindow() != m_window)
                requestActivation();
            else if (grabOnce())
                return true;
            // Qt handles its events between tries, so this program's own windows can react to
            // losing the focus while the loop runs.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
    void release()
    {
        xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
        // The ungrab has no reply. Waiting for the answer to a later request proves the server has
        // handled it, so the keyboard is free on return.
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_window_t activeWindow()
    {
        auto *reply =
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t window = 0;
        // One 32-bit item was asked for, so a set property has 4 bytes; a missing one leaves 0,
        // which is no window.
        if (reply && xcb_get_property_value_length(reply) >= 4)
            window = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return window;
    }
    void requestActivation()
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // from a pager
        // The message goes to the root window with the substructure masks because the window
        // manager listens there.
        xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_conn);
    }
    bool grabOnce()
    {
        auto *reply = xcb_grab_keyboard_reply(
            m_conn, xcb_grab_keyboard(m_conn, 0, m_window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        // Another client's grab or a window not yet viewable gives a different status, and grab()
        // simply tries again.
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return ok;
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

} // namespace vesko::test
