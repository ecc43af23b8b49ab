// Secure-input notices: empty without a name, the texts with it.
#include "secureinputnotice.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;

// One notice goes through the states in order, because the signal counts at the end add up over
// the whole test.
TEST(SecureInputNotice, TextsFollowTheName)
{
    SecureInputNotice notice;
    QSignalSpy changed(&notice, &SecureInputNotice::changed);
    EXPECT_FALSE(notice.visible());
    EXPECT_TRUE(notice.title().isEmpty());
    EXPECT_TRUE(notice.explanation().isEmpty());

    notice.setSecureInputApp(QStringLiteral("KeePassXC"));
    EXPECT_TRUE(notice.visible());
    EXPECT_EQ(notice.title(), QStringLiteral("Сочетание не работает: «KeePassXC» включил защищённый ввод"));
    EXPECT_TRUE(notice.explanation().startsWith(QStringLiteral("Пока в «KeePassXC» открыто поле пароля")));
    EXPECT_TRUE(notice.explanation().contains(QStringLiteral("правый Ctrl")));
    // Setting the same name again must not emit changed, so the count below is still one.
    notice.setSecureInputApp(QStringLiteral("KeePassXC"));
    EXPECT_EQ(changed.count(), 1);
    notice.setSecureInputApp(QStringLiteral("другое приложение"));
    EXPECT_TRUE(notice.title().contains(QStringLiteral("«другое приложение»")));
    notice.setSecureInputApp(QString());
    EXPECT_FALSE(notice.visible());
    // Four calls give three signals: the first name, the second name and the clearing. The
    // repeated name added none.
    EXPECT_EQ(changed.count(), 3);
}
