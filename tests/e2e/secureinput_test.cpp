// The secure-input notice of the running application: with a chord hotkey, while another
// application holds the keyboard (a password prompt), the settings and the tray menu say which
// application keeps the hotkey from working, and the notice goes when the prompt lets go.
#include "dictationdesktop.h"
#include "keyboardgrabber.h"
#include "traywatcher.h"

#include <support/typedsettings.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;
using vesko::test::KeyboardGrabber;

namespace secureinputroad {

const QString kPrompt = QStringLiteral("Разблокировать хранилище");
const QString kNotice = QStringLiteral("Сочетание не работает: «Разблокировать хранилище» включил защищённый ввод");

bool showsNotice(qint64 pid)
{
    return accessibleTexts(pid).join(u'|').contains(kNotice);
}


TEST(SecureInput, TheNoticeNamesTheApplicationHoldingTheKeyboardWhileItDoes)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    {
        // Ctrl+F5: a chord, which a keyboard grab keeps from arriving.
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        settings.setValue(QStringLiteral("VeskoMac.hotkeyKeyCode"), qint64(96));
        settings.setValue(QStringLiteral("VeskoMac.hotkeyModifiers"), qint64(0x100000));
    }
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) << "the application has no tray item";
    ASSERT_TRUE(tray.choose(QStringLiteral("Настройки"), &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 15s));
    EXPECT_FALSE(showsNotice(pid));
    EXPECT_FALSE(tray.menuLabels().contains(kNotice));

    {
        KeyboardGrabber prompt(kPrompt);
        ASSERT_TRUE(prompt.grab()) << "the prompt could not take the keyboard";
        EXPECT_TRUE(waitUntil([&] { return showsNotice(pid); }, 15s)) << accessibleTexts(pid).join(u'|').toStdString();
        // A menu already open follows as well, without being opened again.
        const auto openMenuShows = [&] { return tray.menuLabels(TrayWatcher::Reading::alreadyOpen).contains(kNotice); };
        EXPECT_TRUE(waitUntil(openMenuShows, 10s)) << tray.menuLabels(TrayWatcher::Reading::alreadyOpen).join(u'|').toStdString();
        EXPECT_TRUE(tray.menuLabels().contains(kNotice)) << tray.menuLabels().join(u'|').toStdString();
        prompt.release();
        EXPECT_TRUE(waitUntil([&] { return !showsNotice(pid); }, 15s)) << "the notice stayed after the grab ended";
        EXPECT_TRUE(waitUntil([&] { return !openMenuShows(); }, 10s)) << "the open menu kept the notice";
        EXPECT_FALSE(tray.menuLabels().contains(kNotice));
    }
    ASSERT_TRUE(app->isRunning()) << app->transcript().toStdString();
}
} // namespace secureinputroad
