#include "quickmomentpanel.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vesko::overlay {

namespace {

xcb_connection_t *panelConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t panelRoot(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

/// The window that has the keyboard; none for the root or no window at all.
xcb_window_t panelInputFocus(xcb_connection_t *connection)
{
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT || window == panelRoot(connection))
        return XCB_WINDOW_NONE;
    return window;
}

bool panelWindowExists(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr; // a window gone meanwhile is no fault of ours
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    std::free(error);
    return viewable;
}

/// The panel is no window the window manager handles (it passes over it as over a tooltip):
/// the keyboard is given to it, and back, directly.
void giveKeyboardTo(xcb_connection_t *connection, xcb_window_t window)
{
    // Checked: a window unmapped a moment ago refuses, and that is all.
    std::free(xcb_request_check(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
}

} // namespace

QuickMomentPanel::QuickMomentPanel(QuickOverlayWindowing &windowing, DictationMoment &moment, const QSizeF &size)
    : m_panel(windowing.engine(), QStringLiteral("qrc:/Vesko/Overlay/qml/MomentPanel.qml"),
              QVariantMap{{QStringLiteral("moment"), QVariant::fromValue(&moment)}}, size)
{
    window()->setTitle(QStringLiteral("Действия с диктовкой"));
}

QuickMomentPanel::~QuickMomentPanel() { giveKeyboardBack(); }

void QuickMomentPanel::makeKey()
{
    // The panel's menus take the keys; the window system never activates it on its own.
    window()->requestActivate();
}

bool QuickMomentPanel::hasFocus() const { return window()->isActive(); }

void QuickMomentPanel::takeKeyboard()
{
    QQuickWindow *panel = window();
    if (!panel->isVisible())
        return;
    xcb_connection_t *connection = panelConnection();
    const xcb_window_t self = xcb_window_t(panel->winId());
    if (connection && !m_tookKeyboard) {
        const xcb_window_t before = panelInputFocus(connection);
        m_returnTo = before == self ? xcb_window_t(XCB_WINDOW_NONE) : before;
    }
    m_tookKeyboard = true;
    // A panel that never takes the focus by itself takes it now, asked.
    panel->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    if (connection)
        giveKeyboardTo(connection, self);
    else
        panel->requestActivate();
    if (QQuickItem *root = m_panel.rootItem())
        QMetaObject::invokeMethod(root, "focusFirstControl");
}

void QuickMomentPanel::giveKeyboardBack()
{
    if (!m_tookKeyboard)
        return;
    m_tookKeyboard = false;
    QQuickWindow *panel = window();
    panel->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    // Only while the keyboard is still the panel's: a window the user went to keeps it.
    xcb_connection_t *connection = panelConnection();
    if (connection && m_returnTo != XCB_WINDOW_NONE && panelInputFocus(connection) == xcb_window_t(panel->winId())
        && panelWindowExists(connection, m_returnTo))
        giveKeyboardTo(connection, m_returnTo);
    m_returnTo = XCB_WINDOW_NONE;
}

void QuickMomentPanel::orderOut()
{
    giveKeyboardBack();
    m_panel.orderOut();
}

void QuickMomentPanel::resetView()
{
    if (QQuickItem *root = m_panel.rootItem())
        QMetaObject::invokeMethod(root, "resetView");
}

MomentPanelFactory QuickMomentPanel::factory(std::shared_ptr<QuickOverlayWindowing> windowing)
{
    return [windowing](DictationMoment &moment, const QSizeF &size) -> std::unique_ptr<MomentPanel> {
        return std::make_unique<QuickMomentPanel>(*windowing, moment, size);
    };
}

} // namespace vesko::overlay
