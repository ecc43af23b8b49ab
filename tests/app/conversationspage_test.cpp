// Under the test desktop: the main window's "Разговоры" tab over a real conversations engine on
// a temporary library: the empty page with its onboarding card, the add and filter popovers,
// light and dark; a ready conversation opened from the list in the detail page. Saved to
// <build>/screenshots/conversations-page-*.png for a look.
#include "apptestsupport.h"
#include "live/liveconversations.h"
#include "window/mainwindowmodel.h"
#include "window/windowmodule.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <controls/theme.h>
#include <conversations/engine/conversationsmodel.h>
#include <conversations/views/conversationsworkspacemodel.h>

#include <QDir>
#include <QSet>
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

/// Calls `visit` on `root` and everything under it, object children and visual children alike,
/// each once, until it returns true; returns what it found. An item is usually both its parent's
/// object child and visual child: following both roads at every level doubles the walk per level.
template<typename Visit>
QObject *findObject(QObject *root, Visit visit)
{
    QSet<QObject *> seen;
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeLast();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (visit(object))
            return object;
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}

QObject *findNamed(QObject *root, const QString &name)
{
    return findObject(root, [&](QObject *object) { return object->objectName() == name; });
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

/// The main window as the application makes it, over the window model and a real engine on a
/// temporary library that holds `seeded`.
struct MainWindowRig {
    ModelRig rig;
    std::shared_ptr<ConversationLibrary> library;
    ::vesko::ConversationsModel *engine = nullptr;
    std::unique_ptr<MainWindowModel> windowModel;
    QQmlEngine qml;
    std::unique_ptr<QQuickWindow> window;

    MainWindowRig(const QString &root, const std::vector<ConversationRecord> &seeded)
        : library(std::make_shared<ConversationLibrary>(root + QStringLiteral("/Conversations/v1")))
    {
        for (const ConversationRecord &record : seeded)
            vesko::test::runTask(library->save(record));
        rig.configure = [this](MacAppModel::Services &s) {
            ::vesko::ConversationsModel::Options options;
            options.assets.engineInstalled = [] { return true; };
            options.assets.packReady = [] { return true; };
            auto made = std::make_unique<::vesko::ConversationsModel>(library, rig.settings, std::move(options));
            engine = made.get();
            s.conversations = std::make_unique<live::LiveConversations>(std::move(made));
        };
        rig.buildSignedIn();
        windowModel = std::make_unique<MainWindowModel>(*rig.model);
        registerAppQmlModule(qml);
        QQmlComponent main(&qml);
        main.setData("import Vesko.App\nMainWindow {}\n", QUrl(QStringLiteral("qrc:/conversations-main.qml")));
        window.reset(qobject_cast<QQuickWindow *>(main.createWithInitialProperties(
            {{QStringLiteral("appModel"), QVariant::fromValue<QObject *>(rig.model.get())},
             {QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(windowModel.get())}})));
        EXPECT_NE(window, nullptr) << main.errorString().toStdString();
    }
    ~MainWindowRig() { window.reset(); }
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
    controls::Theme::instance().setAppearance(QStringLiteral("dark"));
    shoot(QStringLiteral("empty-dark"));
    rig.model->features().setAppearance(QStringLiteral("light"));
    controls::Theme::instance().setAppearance(QString());
}

TEST_F(ConversationsPageScreenshots, AReadyConversationOpensFromTheListInTheDetailPage)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString owner = ModelRig::user().id.toLower();
    ConversationRecord record(owner, QStringLiteral("Планирование релиза"), QDateTime::currentDateTime().addSecs(-3600));
    record.id = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    record.duration = 150;
    record.turns = {spoken(0, 0, QStringLiteral("Давайте решим, что успеваем к пятнице.")),
                    spoken(40, 1, QStringLiteral("Сборку для тестирования я соберу в среду.")),
                    spoken(95, 0, QStringLiteral("Хорошо, тогда макеты я проверю до четверга."))};
    record.speakerOrder = {0, 1};
    record.speakerNames[0] = QStringLiteral("Анна");
    record.speakerNames[1] = QStringLiteral("Борис");
    MainWindowRig host(env.root(), {record});
    ASSERT_NE(host.window, nullptr);
    ASSERT_NE(host.engine, nullptr);
    QQuickWindow *window = host.window.get();
    window->show();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window->isExposed(); }));
    ConversationsWorkspaceModel *workspace = host.windowModel->conversationsWorkspace();
    ASSERT_NE(workspace, nullptr);
    if (!host.engine->ownerID())
        host.engine->setAccount(owner);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.engine->ownerID() && !host.engine->isLoadingLibrary(); }));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.engine->record(record.id).has_value(); }))
        << "the engine reads the seeded conversation";

    host.rig.model->features().setAppearance(QStringLiteral("light"));
    host.rig.model->setSelectedTab(MacAppModel::SidebarTab::Conversations);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findNamed(window->contentItem(), QStringLiteral("ConversationsPage")) != nullptr; }));
    ASSERT_EQ(workspace->filteredRecords().size(), 1) << "the list shows the conversation";
    EXPECT_EQ(workspace->filteredRecords().front().id, record.id);
    workspace->selectRecord(record.id);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findNamed(window->contentItem(), QStringLiteral("ConversationDetailPage")) != nullptr; }));
    QObject *page = findNamed(window->contentItem(), QStringLiteral("ConversationDetailPage"));
    EXPECT_EQ(page->property("recordID").toString(), record.id);
    EXPECT_EQ(findNamed(window->contentItem(), QStringLiteral("ConversationDetailSlot")), nullptr);
    // The page shows the conversation itself: its title is drawn in the pane.
    const auto titled = [&] {
        return findObject(page, [&](QObject *object) {
            auto *item = qobject_cast<QQuickItem *>(object);
            return item && item->isVisible() && item->property("text").toString() == record.title
                && item->mapToScene(QPointF()).x() >= workspace->listWidth();
        }) != nullptr;
    };
    EXPECT_TRUE(vesko::test::spinUntil(titled)) << "the detail shows the conversation's title";

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // Without the delegate nothing hands the appearance to the theme: the test does.
        host.rig.model->features().setAppearance(scheme);
        controls::Theme::instance().setAppearance(scheme);
        settleFor(600);
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/conversations-page-detail-%1.png").arg(scheme)));
    }
    host.rig.model->features().setAppearance(QStringLiteral("light"));
    controls::Theme::instance().setAppearance(QString());
}
