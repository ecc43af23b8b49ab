// The onboarding's set-up page says what the dictation key reaches in this session from the
// moment it shows: read over the accessibility bus as soon as the page appears, on X11 (every
// window), on GNOME's Wayland session (X windows only, the desktop's own shortcut offered) and on
// Plasma's (X windows only for Right Ctrl, the nearest chord named); on GNOME, once its own
// shortcut is added on the page, every window again. Vesko is launched signed in
// and not onboarded, so the page shows a moment after the start, while the desktop is still
// being asked. The page is saved to <build>/screenshots/e2e-onboarding-session-*.png.
#include "e2esupport.h"
#include "waylandsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kSkip = QStringLiteral("Настрою позже");
const QString kWaylandOnly = QStringLiteral("В этом сеансе Wayland Правый Ctrl работает только в окнах приложений X11");
const QString kAddToGnome = QStringLiteral("Добавить в GNOME");
const QString kReadyForX = QStringLiteral("Готово для окон приложений X11");

bool anyContains(const QStringList &texts, const QString &part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
}

} // namespace

TEST(OnboardingSession, TheSetupPageSaysWhatHoldsInThisSessionFromItsFirstFrame)
{
    const QString compositor = waylandCompositor();
    if (!compositor.isEmpty()) {
        if (const QString missing = missingDesktopPortals(compositor); !missing.isEmpty())
            GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    }
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // The first read that finds the page is what it showed first.
    QStringList first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = accessibleTexts(pid);
            return first.contains(kSkip);
        },
        60s))
        << "no set-up page\n" << first.join(QStringLiteral(" | ")).toStdString() << "\n" << app.transcript(60).toStdString();
    const QStringList headings = accessibleHeadings(pid);
    const std::string shown = ("texts: " + first.join(QStringLiteral(" | ")) + "\nheadings: " + headings.join(QStringLiteral(" | "))).toStdString();
    std::cout << "[" << (compositor.isEmpty() ? "x11" : compositor.toStdString()) << "] first read of the set-up page\n" << shown << "\n";
    const QStringList all = first + headings;
    const bool everyWindow = anyContains(all, QStringLiteral("в любом окне"));
    if (compositor.isEmpty()) {
        EXPECT_TRUE(everyWindow) << shown;
        EXPECT_FALSE(anyContains(first, QStringLiteral("Wayland"))) << shown;
        EXPECT_FALSE(first.contains(kAddToGnome)) << shown;
    } else {
        EXPECT_FALSE(everyWindow) << "the page promised every window\n" << shown;
        EXPECT_TRUE(anyContains(first, kWaylandOnly)) << "no Wayland notice in the first frame\n" << shown;
        if (compositor == QLatin1String("gnome")) {
            // No portal: the desktop's own shortcut, offered right there.
            EXPECT_TRUE(first.contains(kAddToGnome)) << "no «Добавить в GNOME» in the first frame\n" << shown;
            EXPECT_TRUE(anyContains(first, QStringLiteral("сочетание рабочего стола"))) << shown;
        } else {
            // Plasma's portal takes chords only: the nearest one to Right Ctrl is named.
            EXPECT_TRUE(anyContains(first, QStringLiteral("Ctrl+Alt+D"))) << shown;
            EXPECT_FALSE(first.contains(kAddToGnome)) << shown;
        }
    }
    // The page fits its window: a notice never pushes the buttons below its edge. The window
    // takes the page's height as the page is laid out, a while after the first frame under load.
    std::optional<QRect> window;
    std::optional<QRect> skip;
    const bool fits = waitUntil([&] {
        window = settledAccessibleExtents(pid, QStringLiteral("Настройка Vesko"));
        skip = settledAccessibleExtents(pid, kSkip);
        return window && skip && window->contains(*skip);
    }, 30s);
    ASSERT_TRUE(window && skip);
    EXPECT_TRUE(fits) << "«Настрою позже» at " << skip->x() << "," << skip->y() << " " << skip->width() << "x" << skip->height()
                      << ", the window " << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
    const QString shot = QStringLiteral("e2e-onboarding-session-%1").arg(compositor.isEmpty() ? QStringLiteral("x11") : compositor);
    if (compositor.isEmpty()) {
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Настройка Vesko")));
        EXPECT_TRUE(app.saveScreenshot(shot));
    } else {
        EXPECT_TRUE(saveWaylandScreenshot(shot, &error)) << error.toStdString();
    }
    // And it stays so once everything has answered.
    const QStringList settled = accessibleTexts(pid);
    EXPECT_EQ(anyContains(settled, kWaylandOnly), anyContains(first, kWaylandOnly)) << settled.join(u'|').toStdString();
    EXPECT_EQ(settled.contains(kAddToGnome), first.contains(kAddToGnome)) << settled.join(u'|').toStdString();
    if (compositor == QLatin1String("gnome")) {
        // GNOME's own shortcut added on the page: the dictation starts in every window now, and
        // the page says so, the accessibility row ready for all of them.
        ASSERT_TRUE(pressAccessible(pid, kAddToGnome, 30s));
        QStringList added;
        EXPECT_TRUE(waitUntil([&] {
            added = accessibleTexts(pid) + accessibleHeadings(pid);
            return anyContains(added, QStringLiteral("в любом окне")) && !anyContains(added, kReadyForX)
                && anyContains(added, QStringLiteral("сочетание рабочего стола Ctrl+Alt+D"));
        }, 20s)) << added.join(u'|').toStdString() << "\n" << app.transcript(40).toStdString();
        if (anyContains(first, kReadyForX)) {
            EXPECT_TRUE(anyContains(added, QStringLiteral("Специальные возможности. Готово"))) << added.join(u'|').toStdString();
        }
        EXPECT_TRUE(saveWaylandScreenshot(shot + QStringLiteral("-shortcut-added"), &error)) << error.toStdString();
    }
    desktop.quit();
}
