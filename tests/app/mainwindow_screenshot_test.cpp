// Under the test desktop: the main window expanded and collapsed, light and dark, with a saved
// recording waiting, saved to <build>/screenshots/main-window-<sidebar>-<scheme>.png for a look.
#include "appdelegate.h"
#include "apptestsupport.h"
#include "window/mainwindowmodel.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <controls/theme.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

TEST(MainWindowScreenshots, ExpandedAndCollapsedInBothSchemes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.buildSignedIn();
    AppDelegate::Options options;
    options.createTray = false;
    options.exitApplication = [] {};
    AppDelegate delegate(*rig.model, options);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    rig.model->setPendingRetries(3, false);
    rig.model->features().setErrorText(QStringLiteral("Не удалось перевести текст. Повтори попытку."));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const QString scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const bool expanded : {true, false}) {
            rig.model->features().setSidebarVisible(expanded);
            rig.model->setSelectedTab(expanded ? MacAppModel::SidebarTab::History : MacAppModel::SidebarTab::Dictionary);
            vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(700));
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_EQ(shot.pixelColor(shot.width() - 40, 120).name(), controls::Theme::instance().workspaceBackground().name()) << scheme.toStdString();
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-%1-%2.png").arg(expanded ? "expanded" : "collapsed", scheme)));
        }
    }
    rig.model->features().setAppearance(QStringLiteral("system"));
}

} // namespace
