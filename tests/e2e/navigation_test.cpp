// Navigation of the running application: every tab of the main window is reached by a click
// on its sidebar row and shows its own page, and the tray menu's "Настройки", "Заметки" and
// "Открыть Vesko", picked as a panel picks them, open the closed window at their tab. The
// window is saved to <build>/screenshots/e2e-main-window-*.png, expanded and collapsed, light
// and dark, for a look.
#include "dictationdesktop.h"
#include "traywatcher.h"


#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// Each tab and a text only its page shows (for the conversations, their list's width handle).
const std::pair<QString, QString> kTabs[] = {
    {QStringLiteral("Разговоры"), QStringLiteral("Ширина списка разговоров")},
    {QStringLiteral("Словарь"), {}},
    {QStringLiteral("Статистика"), {}},
    {QStringLiteral("Настройки"), {}},
    {QStringLiteral("Корзина"), {}},
    {QStringLiteral("Заметки"), {}},
};

/// The window shows the page of `tab`: its heading, and its own text when it has one.
bool showsTab(qint64 pid, const QString &tab, const QString &text = {})
{
    return accessibleHeadings(pid).contains(tab) && (text.isEmpty() || accessibleTextsContain(pid, text));
}

/// The size of the sidebar's toggle, read once the sidebar has stopped moving.
QSize toggleSize(qint64 pid, const QString &name)
{
    const auto extents = settledAccessibleExtents(pid, name);
    return extents ? extents->size() : QSize();
}

std::string shownOf(qint64 pid)
{
    return ("headings: " + accessibleHeadings(pid).join(QStringLiteral(" | ")) + "\ntexts: " + accessibleTexts(pid).join(QStringLiteral(" | ")))
        .toStdString();
}

} // namespace

TEST(Navigation, EveryTabIsReachedByAPressAndTheTrayMenuOpensTheClosedWindowAtItsTab)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.setAppearance(QStringLiteral("light"));
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return showsTab(pid, QStringLiteral("Заметки")); }, 15s)) << shownOf(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-main-window-expanded-light")); }, 5s));
    // The toggle keeps its 36 × 36 through every collapse and expansion, across a relaunch.
    std::vector<std::pair<std::string, QSize>> toggles{{"expanded at launch", toggleSize(pid, QStringLiteral("Свернуть боковое меню"))}};

    // Named references, not structured bindings: clang 14 cannot capture those in a lambda.
    for (const auto &route : kTabs) {
        const QString &tab = route.first;
        const QString &text = route.second;
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, tab); }, 10s)) << tab.toStdString() << "\n" << shownOf(pid);
        EXPECT_TRUE(waitUntil([&] { return showsTab(pid, tab, text); }, 10s)) << tab.toStdString() << "\n" << shownOf(pid);
    }

    // Closed (the application stays in the tray), then opened from the tray menu at a tab.
    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) << "the application has no tray item";
    const std::pair<QString, QString> routes[] = {{QStringLiteral("Настройки"), QStringLiteral("Настройки")},
                                                  {QStringLiteral("Заметки"), QStringLiteral("Заметки")},
                                                  {QStringLiteral("Открыть Vesko"), QStringLiteral("Заметки")}};
    for (const auto &route : routes) {
        const QString &entry = route.first;
        const QString &tab = route.second;
        ASSERT_TRUE(app->closeWindow()) << "no window to close";
        ASSERT_TRUE(waitUntil([&] { return !app->hasWindow(); }, 10s)) << "the window did not close";
        ASSERT_TRUE(app->isRunning()) << "closing the window ended the application\n" << app->transcript().toStdString();
        ASSERT_TRUE(tray.choose(entry, &error)) << error.toStdString();
        EXPECT_TRUE(app->waitForWindow(10s)) << entry.toStdString() << " did not open the window";
        EXPECT_TRUE(waitUntil([&] { return showsTab(pid, tab); }, 10s)) << entry.toStdString() << "\n" << shownOf(pid);
    }
    // With the window open the tray's "Настройки" switches the tab in place.
    ASSERT_TRUE(tray.choose(QStringLiteral("Настройки"), &error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return showsTab(pid, QStringLiteral("Настройки")); }, 10s)) << shownOf(pid);
    ASSERT_TRUE(tray.choose(QStringLiteral("Заметки"), &error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return showsTab(pid, QStringLiteral("Заметки")); }, 10s)) << shownOf(pid);

    // Collapsed, the rail keeps the toggle; the state outlives a relaunch, in the dark.
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Свернуть боковое меню")));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Развернуть боковое меню")); }, 10s)) << shownOf(pid);
    toggles.emplace_back("collapsed", toggleSize(pid, QStringLiteral("Развернуть боковое меню")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Развернуть боковое меню")));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Свернуть боковое меню")); }, 10s)) << shownOf(pid);
    toggles.emplace_back("expanded again", toggleSize(pid, QStringLiteral("Свернуть боковое меню")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Свернуть боковое меню")));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Развернуть боковое меню")); }, 10s)) << shownOf(pid);
    toggles.emplace_back("collapsed again", toggleSize(pid, QStringLiteral("Развернуть боковое меню")));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Pointer::moveAway(); // no tooltip of the control it last clicked in the shot
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-main-window-collapsed-light")));
    desktop.quit();
    desktop.setAppearance(QStringLiteral("dark"));
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    app = desktop.app();
    pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Развернуть боковое меню")); }, 15s))
        << "the collapsed sidebar did not survive the relaunch\n" << shownOf(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Pointer::moveAway(); // no tooltip of the control it last clicked in the shot
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-main-window-collapsed-dark")));
    toggles.emplace_back("collapsed at relaunch", toggleSize(pid, QStringLiteral("Развернуть боковое меню")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Развернуть боковое меню")));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Свернуть боковое меню")); }, 10s)) << shownOf(pid);
    toggles.emplace_back("expanded after the relaunch", toggleSize(pid, QStringLiteral("Свернуть боковое меню")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-main-window-expanded-dark")));
    for (const auto &[state, size] : toggles)
        EXPECT_EQ(size, QSize(36, 36)) << state << ": " << size.width() << " x " << size.height();
}
