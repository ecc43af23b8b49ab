// The main window by keyboard, as the running application answers over AT-SPI: each sheet a
// person opens takes the focus, keeps Tab inside and closes on Escape, giving the focus back
// to the window; Ctrl+, shows the settings, Ctrl+W closes the window to the tray and Ctrl+Q
// quits; and the tree a screen reader walks holds no hidden object and no unnamed button.
#include "dictationdesktop.h"
#include "traywatcher.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

std::string focusOf(qint64 pid)
{
    const auto focus = accessibleFocus(pid);
    if (!focus)
        return "nothing has the focus";
    return (focus->role + " \"" + focus->name + "\"" + (focus->insideDialog ? " in a sheet" : " outside the sheets")).toStdString();
}

/// The main window of a signed-in, onboarded account, in front.
struct KeyboardDesktop {
    DictationDesktop desktop;
    qint64 pid = 0;

    bool open(QString &error)
    {
        if (!desktop.signIn(&error))
            return false;
        desktop.completeOnboarding();
        if (!desktop.launch(&error) || !desktop.waitUntilReady(&error))
            return false;
        pid = desktop.app()->processId();
        if (!waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Заметки")); }, 15s)) {
            error = QStringLiteral("the notes did not show");
            return false;
        }
        if (!activateWindowOf(pid, QStringLiteral("Vesko"))) {
            error = QStringLiteral("the window could not be activated");
            return false;
        }
        return true;
    }
};

/// A sheet: the tab it is opened from and the control a person clicks.
struct SheetRoute {
    QString tab;
    QString opener;
};

} // namespace

TEST(Keyboard, EachSheetTakesTheFocusKeepsTabInsideAndClosesOnEscape)
{
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    const SheetRoute routes[] = {
        {QStringLiteral("Заметки"), QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею")},
        {QStringLiteral("Заметки"), QStringLiteral("Vesko на iPhone — установка и QR-код")},
        {QStringLiteral("Настройки"), QStringLiteral("Аккаунт")},
        {QStringLiteral("Настройки"), QStringLiteral("Микрофон")},
    };
    for (const SheetRoute &route : routes) {
        SCOPED_TRACE(route.opener.toStdString());
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, route.tab); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(route.tab); }, 10s));
        QString opener = route.opener;
        if (opener == QStringLiteral("Аккаунт")) {
            // The deletion sheet sits at the foot of the account section.
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, opener); }, 10s));
            opener = QStringLiteral("Удалить аккаунт");
            // The button is pressed through its action: the section may still be scrolling into
            // view, so a click at where the button was read can land beside it. It is pressed
            // again until its sheet shows, scrolling down while it is out of view.
            ASSERT_TRUE(waitUntil([&] {
                if (!pressAccessible(pid, opener, 2s)) {
                    if (const auto at = accessibleExtents(pid, QStringLiteral("Имя")))
                        Pointer().click(at->center(), 5);
                    return false;
                }
                return waitUntil([&] { return showingDialogs(pid) == 1; }, 3s);
            }, 30s));
        } else {
            // The microphone's picker is a row of the dictation section, which the settings may
            // not show first.
            if (opener == QStringLiteral("Микрофон")) {
                ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Диктовка")); }, 10s));
            }
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, opener); }, 10s)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 1; }, 10s)) << "no sheet showed";
        EXPECT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return f && f->insideDialog; }, 10s)) << focusOf(pid);

        // Each key is taken before the next goes: the focus moves on, or the field that has it
        // takes the Tab as text (its text changes).
        const auto stateNow = [&] { return focusOf(pid) + '\n' + accessibleTexts(pid).join(u'\n').toStdString(); };
        QStringList reached;
        for (int i = 0; i < 8; ++i) {
            const std::string before = stateNow();
            if (i < 5)
                keys.tap(Keyboard::tabKey);
            else
                keys.chord(Keyboard::leftShift, Keyboard::tabKey);
            EXPECT_TRUE(waitUntil([&] { return stateNow() != before; }, 10s)) << "Tab " << i << " changed nothing: " << focusOf(pid);
            // The focus stays inside the sheet.
            EXPECT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return f && f->insideDialog; }, 10s)) << "Tab " << i << ": " << focusOf(pid);
            if (const auto f = accessibleFocus(pid); f && !reached.contains(f->name))
                reached << f->name;
        }
        EXPECT_GE(reached.size(), 2) << "Tab stayed on " << reached.join(QStringLiteral(", ")).toStdString();

        // Escape reaches the sheet as Escape alone: its window has the keyboard and no other key
        // is held (a held modifier makes it another chord, which the sheet rightly ignores).
        EXPECT_TRUE(hasActiveWindow(pid)) << "another window has the keyboard";
        EXPECT_TRUE(Keyboard::heldKeys().empty()) << Keyboard::heldKeys().size() << " keys held, the first " << Keyboard::heldKeys().front();
        keys.tap(Keyboard::escape);
        EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
        EXPECT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return !f || !f->insideDialog; }, 10s)) << focusOf(pid);
    }
    ready.desktop.quit();
}

TEST(Keyboard, CtrlCommaShowsTheSettingsCtrlWClosesToTheTrayAndCtrlQQuits)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    AppProcess *app = ready.desktop.app();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    keys.chord(Keyboard::leftControl, Keyboard::comma);
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 10s))
        << accessibleHeadings(pid).join(QStringLiteral(" | ")).toStdString();

    keys.chord(Keyboard::leftControl, Keyboard::keyW);
    EXPECT_TRUE(waitUntil([&] { return !app->hasWindow(); }, 10s)) << "Ctrl+W left the window open";
    ASSERT_TRUE(app->isRunning()) << "Ctrl+W ended the application\n" << app->transcript().toStdString();

    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) << "the application has no tray item";
    ASSERT_TRUE(tray.choose(QStringLiteral("Открыть Vesko"), &error)) << error.toStdString();
    ASSERT_TRUE(app->waitForWindow(10s));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    keys.chord(Keyboard::leftControl, Keyboard::keyQ);
    EXPECT_TRUE(waitUntil([&] { return !app->isRunning(); }, 15s)) << "Ctrl+Q did not quit\n" << app->transcript().toStdString();
}

TEST(Keyboard, TheMainWindowsTreeHasNoHiddenObjectAndNoUnnamedButton)
{
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    for (const QString &tab : {QStringLiteral("Заметки"), QStringLiteral("Словарь"), QStringLiteral("Статистика"),
                               QStringLiteral("Корзина"), QStringLiteral("Настройки")}) {
        SCOPED_TRACE(tab.toStdString());
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, tab); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(tab); }, 10s));
        // Pages fade in and out: the tree is read once the page left behind has gone.
        QStringList faults;
        EXPECT_TRUE(waitUntil([&] {
            faults = accessibilityFaults(pid);
            return faults.isEmpty();
        }, 10s)) << faults.size() << " faults:\n" << faults.mid(0, 60).join(u'\n').toStdString();
    }
    ready.desktop.quit();
}
