/*
 * Holds the name of the application that has secure input on and builds the Russian notice from
 * it; an empty name means there is no notice. A separate function probes the X server for a
 * keyboard grab.
 */
#include "secureinputnotice.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace vesko {

void MacSecureInputNotice::setSecureInputApp(const QString &name)
{
    // Setting the same name again is ignored, so listeners of changed() see real changes.
    if (name == m_app)
        return;
    m_app = name;
    Q_EMIT changed();
}

QString MacSecureInputNotice::title() const
{
    if (m_app.isEmpty())
        return {};
    return QStringLiteral("Сочетание не работает: «") + m_app + QStringLiteral("» включил защищённый ввод");
}

QString MacSecureInputNotice::explanation() const
{
    if (m_app.isEmpty())
        return {};
    return QStringLiteral("Пока в «") + m_app
        + QStringLiteral("» открыто поле пароля или включён защищённый ввод, система не передаёт сочетания клавиш "
                         "другим приложениям. Закрой поле или выключи этот режим. Одиночная клавиша, например "
                         "правый Ctrl, работает и при защищённом вводе.");
}

bool keyboardGrabbedElsewhere()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object must still be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The probe tries to take the grab itself, because the reply status tells whether another
    // client holds it.
    auto *reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    bool grabbed = false;
    if (reply) {
        grabbed = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
        // A successful probe now owns the keyboard and must release it at once, or other
        // applications would get no keys.
        if (reply->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        free(reply);
    }
    xcb_flush(c);
    xcb_disconnect(c);
    return grabbed;
}

} // namespace vesko

#include "moc_secureinputnotice.cpp"
