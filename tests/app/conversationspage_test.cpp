// Under the test desktop: the main window's "Разговоры" tab over a real conversations engine on
// a temporary library: the empty page with its onboarding card, the add and filter popovers,
// light and dark. Saved to <build>/screenshots/conversations-page-*.png for a look.
#include "apptestsupport.h"
#include "live/liveconversations.h"
#include "window/mainwindowmodel.h"
#include "window/windowmodule.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/views/conversationsworkspacemodel.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

void settleFor(int ms) { vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(ms)); }

QObject *findNamed(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = findNamed(child, name))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findNamed(child, name))
                return found;
        }
    }
    return nullptr;
}

ConversationTurn spoken(double start, int speaker, const QString &text)
{
    ConversationTurn t;
    t.start = start;
    t.end = start + 4;
    t.speakers = {speaker};
    t.text = text;
    t.wordCount = int(text.split(QLatin1Char(' ')).size());
    return t;
}

class ConversationsPageScreenshots : public vesko::test::IsolatedTest {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

} // namespace

TEST_F(ConversationsPageScreenshots, TheTabShowsTheWorkspaceInBothSchemes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ModelRig rig;
    auto library = std::make_shared<ConversationLibrary>(env.root() + QStringLiteral("/Conversations/v1"));
    ::vesko::ConversationsModel *engine = nullptr;
    rig.configure = [&](MacAppModel::Services &s) {
        ::vesko::ConversationsModel::Options options;
        options.assets.engineInstalled = [] { return true; };
        options.assets.packReady = [] { return true; };
        auto made = std::make_unique<::vesko::ConversationsModel>(library, rig.settings, std::move(options));
        engine = made.get();
        s.conversations = std::make_unique<live::LiveConversations>(std::move(made));
    };
    rig.buildSignedIn();
    ASSERT_NE(engine, nullptr);
    // The main window as the application makes it, over the window model.
    MainWindowModel windowModel(*rig.model);
    QQmlEngine qml;
    registerAppQmlModule(qml);
    QQmlComponent main(&qml);
    main.setData("import Vesko.App\nMainWindow {}\n", QUrl(QStringLiteral("qrc:/conversations-main.qml")));
    std::unique_ptr<QQuickWindow> shown(qobject_cast<QQuickWindow *>(main.createWithInitialProperties(
        {{QStringLiteral("appModel"), QVariant::fromValue<QObject *>(rig.model.get())},
         {QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&windowModel)}})));
    ASSERT_NE(shown, nullptr) << main.errorString().toStdString();
    QQuickWindow *window = shown.get();
    window->show();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window->isExposed(); }));
    ConversationsWorkspaceModel *workspace = windowModel.conversationsWorkspace();
    ASSERT_NE(workspace, nullptr) << "the window builds the page over the application's engine";
    if (!engine->ownerID())
        engine->setAccount(ModelRig::user().id.toLower());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return engine->ownerID() && !engine->isLoadingLibrary(); }));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const auto shoot = [&](const QString &name) {
        settleFor(450);
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/conversations-page-%1.png").arg(name)));
    };

    rig.model->features().setAppearance(QStringLiteral("light"));
    rig.model->setSelectedTab(MacAppModel::SidebarTab::Conversations);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findNamed(window->contentItem(), QStringLiteral("ConversationsPage")) != nullptr; }));
    EXPECT_EQ(workspace->emptyTitle(), QStringLiteral("Пока нет разговоров"));
    EXPECT_NE(findNamed(window->contentItem(), QStringLiteral("conversations-onboarding")), nullptr);
    shoot(QStringLiteral("empty-light"));
    workspace->setAddShown(true);
    shoot(QStringLiteral("add-popover"));
    workspace->setAddShown(false);
    workspace->setFilterShown(true);
    shoot(QStringLiteral("filter-popover"));
    workspace->setFilterShown(false);
    rig.model->features().setAppearance(QStringLiteral("dark"));
    shoot(QStringLiteral("empty-dark"));
    rig.model->features().setAppearance(QStringLiteral("light"));
}
