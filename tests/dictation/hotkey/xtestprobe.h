#pragma once
// A focused probe window that records the key events it receives, and XTest key presses
// sent through the same connection. X key codes are evdev codes plus 8.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace vesko::test {

namespace xkey {
inline constexpr std::uint8_t esc = 9, leftCtrl = 37, a = 38, c = 54, v = 55, f5 = 71, leftAlt = 64,
                              leftShift = 50, rightCtrl = 105, leftSuper = 133;
}

class XTestProbe {
public:
    struct Key {
        bool press;
        std::uint8_t code;
        bool operator==(const Key &) const = default;
    };

    XTestProbe()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_window = xcb_generate_id(m_conn);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE
                                               | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_conn, m_window);
        xcb_flush(m_conn);
        m_ok = waitFor([&] { return m_mapped; });
        if (m_ok) {
            xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
            auto *focus = xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr);
            m_ok = focus && focus->focus == m_window;
            std::free(focus);
        }
    }
    ~XTestProbe()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    bool ok() const { return m_ok; }

    /// Asks for the focus again: the window manager may still be carrying out an earlier
    /// activation of another window.
    void takeFocus()
    {
        xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        xcb_flush(m_conn);
    }

    void press(std::uint8_t code) { fake(XCB_KEY_PRESS, code); }
    void release(std::uint8_t code) { fake(XCB_KEY_RELEASE, code); }
    void tap(std::uint8_t code)
    {
        press(code);
        release(code);
    }

    /// Types the marker key and waits until it arrives: everything sent before has been
    /// delivered (or held back) by then. Returns the keys received before the marker.
    std::vector<Key> settle()
    {
        tap(xkey::a);
        const bool arrived = waitFor([&] {
            return !m_keys.empty() && m_keys.back() == Key{false, xkey::a};
        });
        std::vector<Key> keys = m_keys;
        m_keys.clear();
        if (!arrived)
            return {{true, 0}}; // marks a probe that never saw its marker
        keys.pop_back();
        if (!keys.empty() && keys.back() == Key{true, xkey::a})
            keys.pop_back();
        return keys;
    }

    /// The modes of the focus-out events received so far (XCB_NOTIFY_MODE_*), then forgets them.
    std::vector<std::uint8_t> takeFocusOutModes()
    {
        pump();
        return std::exchange(m_focusOutModes, {});
    }

    void pump()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
            const auto type = event->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY)
                m_mapped = true;
            else if (type == XCB_FOCUS_OUT)
                m_focusOutModes.push_back(reinterpret_cast<xcb_focus_out_event_t *>(event)->mode);
            else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                m_keys.push_back({type == XCB_KEY_PRESS, reinterpret_cast<xcb_key_press_event_t *>(event)->detail});
            std::free(event);
        }
    }

    template<typename P>
    bool waitFor(P predicate, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (predicate())
                return true;
        }
        return false;
    }

private:
    void fake(std::uint8_t type, std::uint8_t code)
    {
        // The window manager may move the focus when earlier probe windows go away.
        takeFocus();
        xcb_test_fake_input(m_conn, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_conn);
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_window = 0;
    bool m_ok = false;
    bool m_mapped = false;
    std::vector<Key> m_keys;
    std::vector<std::uint8_t> m_focusOutModes;
};

} // namespace vesko::test
