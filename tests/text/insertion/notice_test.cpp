// Secure-input notices: empty without a name, the texts with it, and the grab probe against
// a real keyboard grab on the test display.
#include "secureinputnotice.h"

#include <QSignalSpy>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace vesko;

TEST(SecureInputNotice, TextsFollowTheName)
{
    MacSecureInputNotice notice;
    QSignalSpy changed(&notice, &MacSecureInputNotice::changed);
    EXPECT_FALSE(notice.visible());
    EXPECT_TRUE(notice.title().isEmpty());
    EXPECT_TRUE(notice.explanation().isEmpty());

    notice.setSecureInputApp(QStringLiteral("KeePassXC"));
    EXPECT_TRUE(notice.visible());
    EXPECT_EQ(notice.title(), QStringLiteral("Сочетание не работает: «KeePassXC» включил защищённый ввод"));
    EXPECT_TRUE(notice.explanation().startsWith(QStringLiteral("Пока в «KeePassXC» открыто поле пароля")));
    EXPECT_TRUE(notice.explanation().contains(QStringLiteral("правый Ctrl")));
    notice.setSecureInputApp(QStringLiteral("KeePassXC"));
    EXPECT_EQ(changed.count(), 1);
    notice.setSecureInputApp(MacSecureInputNotice::unnamedApplication());
    EXPECT_TRUE(notice.title().contains(QStringLiteral("«Другое приложение»")));
    notice.setSecureInputApp(QString());
    EXPECT_FALSE(notice.visible());
    EXPECT_EQ(changed.count(), 3);
}

TEST(SecureInputNotice, ProbeSeesAnotherClientsKeyboardGrab)
{
    EXPECT_FALSE(keyboardGrabbedElsewhere());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
    free(reply);
    EXPECT_TRUE(keyboardGrabbedElsewhere());
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_FALSE(keyboardGrabbedElsewhere());
    xcb_disconnect(c);
}
