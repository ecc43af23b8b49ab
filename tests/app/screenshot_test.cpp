// Under the test desktop with a tray host (trayer): the tray icon appears, its menu opens, and
// the routed window is on screen. The whole screen is saved to
// <build>/screenshots/app-tray-and-window.png for a look.
#include "appdelegate.h"
#include "traymark.h"
#include "apptestsupport.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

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
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    rig.model->setSelectedTab(MacAppModel::SidebarTab::Dictionary);
    ASSERT_TRUE(delegate.tray());
    EXPECT_TRUE(delegate.tray()->isVisible());
    EXPECT_EQ(delegate.tray()->toolTip(), QStringLiteral("Vesko"));
    EXPECT_EQ(delegate.tray()->icon().cacheKey(), trayIcon(TrayBadge::none).cacheKey());
    rig.model->setRecording(true); // the badge and the label follow the model
    EXPECT_EQ(delegate.tray()->toolTip(), QStringLiteral("Vesko · идёт запись"));
    EXPECT_EQ(delegate.tray()->icon().cacheKey(), trayIcon(TrayBadge::recording).cacheKey());

    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.tray()->geometry().isValid(); }, std::chrono::seconds(5)));
    const QRect icon = delegate.tray()->geometry();
    QMenu *menu = delegate.trayMenu();
    menu->popup(QPoint(icon.right() - menu->sizeHint().width(), icon.bottom() + 2));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return menu->isVisible(); }));
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(700));
    const QStringList items = [&] {
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts.append(a->text());
        return texts;
    }();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Vesko · идёт запись"), QStringLiteral("Открыть Vesko"),
                                  QStringLiteral("Остановить диктовку"), QStringLiteral("История"), QStringLiteral("Настройки…"),
                                  QStringLiteral("Выйти из Vesko")}));

    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/app-tray-and-window.png")));

    menu->hide();
    rig.model->setRecording(false);
    trayer.terminate();
    trayer.waitForFinished(3000);
}

} // namespace
