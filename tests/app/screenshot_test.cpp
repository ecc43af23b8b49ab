// Under the test desktop with a tray host (trayer): the tray icon appears, its menu opens in
// the ready, recording and signed-out states, and the routed window is on screen. The screens
// are saved to <build>/screenshots/tray-menu-*.png and app-tray-and-window.png for a look.
#include "appdelegate.h"
#include "traymark.h"
#include "apptestsupport.h"
#include "mainwindowwaits.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

/// Waits until the window stands still and has drawn that state, so that the screen shows it.
bool drawnSettled(QQuickWindow &window, bool (*settled)(QQuickWindow &))
{
    if (!vesko::test::spinUntil([&] { return window.isExposed() && settled(window); }, std::chrono::seconds(10)))
        return false;
    return nextFrameDrawn(window, std::chrono::seconds(5));
}

bool exposedAndPolished(QQuickWindow &window) { return !QQuickTest::qIsPolishScheduled(&window); }

/// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

TEST(TrayScreenshotTest, TrayMenuAndRoutedWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                            QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--tint"),
                                            QStringLiteral("0x1f2430"), QStringLiteral("--transparent"), QStringLiteral("true"),
                                            QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--SetDockType"),
                                            QStringLiteral("true")});
    ASSERT_TRUE(trayer.waitForStarted(5000)) << "trayer is needed for the tray";
    ASSERT_TRUE(vesko::test::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10)));

    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.storeSignedInUser(ModelRig::user());
    rig.settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
    rig.build();
    AppDelegate::Options options;
    options.exitApplication = [] {};
    AppDelegate delegate(*rig.model, options);
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    rig.model->setSelectedTab(AppModel::SidebarTab::Dictionary);
    // The screens below show the window behind the menu: the dictionary, drawn.
    ASSERT_TRUE(drawnSettled(*delegate.mainWindow(), &windowSettled)) << "the dictionary was never drawn";
    ASSERT_TRUE(delegate.tray());
    EXPECT_TRUE(delegate.tray()->isVisible());
    EXPECT_EQ(delegate.tray()->toolTip(), QStringLiteral("Vesko"));
    EXPECT_EQ(delegate.tray()->icon().cacheKey(), trayIcon(TrayBadge::none).cacheKey());
    fakeFlow(*rig.model).setRecording(true); // the badge and the label follow the model
    EXPECT_EQ(delegate.tray()->toolTip(), QStringLiteral("Vesko · идёт запись"));
    EXPECT_EQ(delegate.tray()->icon().cacheKey(), trayIcon(TrayBadge::recording).cacheKey());

    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.tray()->geometry().isValid(); }, std::chrono::seconds(5)));
    fakeFlow(*rig.model).setRecording(false);
    const QRect icon = delegate.tray()->geometry();
    QMenu *menu = delegate.trayMenu();
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Opens the menu under the icon as the tray host does, and saves the screen.
    const auto shoot = [&](const QString &name) {
        PaintCounter paints;
        menu->installEventFilter(&paints);
        menu->popup(QPoint(icon.right() - menu->sizeHint().width(), icon.bottom() + 2));
        EXPECT_TRUE(vesko::test::spinUntil([&] { return menu->isVisible(); }));
        // The screen holds the menu once its window is mapped and the menu has drawn itself.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return paints.count > 0 && menu->windowHandle() && menu->windowHandle()->isExposed(); }))
            << "the menu was never drawn";
        menu->removeEventFilter(&paints);
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts.append(a->text());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/tray-menu-") + name + QStringLiteral(".png")));
        menu->hide();
        vesko::test::spinUntil([&] { return !menu->isVisible(); });
        return texts;
    };
    const QStringList tail{QStringLiteral("Открыть Vesko"), QStringLiteral("Настройки"), QStringLiteral("Справка Vesko"),
                           QStringLiteral("Проверить обновления"), QStringLiteral("Завершить Vesko")};
    EXPECT_EQ(shoot(QStringLiteral("ready")),
              QStringList({QStringLiteral("Готов к диктовке"), QStringLiteral("Начать диктовку · Правый Ctrl"),
                           QStringLiteral("Скопировать последний текст"), QStringLiteral("Микрофон: Автоматически"),
                           QStringLiteral("Заметки")}) + tail);
    fakeFlow(*rig.model).setRecording(true);
    EXPECT_EQ(shoot(QStringLiteral("recording")),
              QStringList({QStringLiteral("Идёт запись…"), QStringLiteral("Завершить диктовку"),
                           QStringLiteral("Скопировать последний текст"), QStringLiteral("Микрофон: Автоматически"),
                           QStringLiteral("Заметки")}) + tail);
    fakeFlow(*rig.model).setRecording(false);
    rig.model->setAuthenticated(false);
    // Signed out, the window routed to is the sign-in window; both screens below, the menu's
    // and the window's, are taken once it has drawn.
    QQuickWindow *routed = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible() && quick != delegate.mainWindow())
                routed = quick;
        return routed != nullptr;
    })) << "no window was routed to when signed out";
    ASSERT_TRUE(drawnSettled(*routed, &exposedAndPolished)) << "the routed window was never drawn";
    EXPECT_EQ(shoot(QStringLiteral("signed-out")),
              QStringList({QStringLiteral("Войди в аккаунт"), QStringLiteral("Войти в аккаунт")}) + tail);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/app-tray-and-window.png")));

    trayer.terminate();
    trayer.waitForFinished(3000);
}

} // namespace
