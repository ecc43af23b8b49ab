#pragma once
// The main window as the application makes it, over the window model and a real conversations
// engine on a temporary library, for the tests of its "Разговоры" tab.

#include "apptestsupport.h"
#include "live/liveconversations.h"
#include "window/mainwindowmodel.h"
#include "window/windowmodule.h"

#include "../conversations/conversationsettle.h"
#include "coroutinetest.h"
#include "mainwindowwaits.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/views/conversationsworkspacemodel.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vesko::app::test {

/// Calls `visit` on `root` and everything under it, depth first, object children before visual
/// children, each once, until it returns true; returns what it found. An item is usually both
/// its parent's object child and visual child: following both roads at every level doubles the
/// walk per level.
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
        // Pushed in reverse, so the first child is taken next.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            const QList<QQuickItem *> items = item->childItems();
            for (auto child = items.crbegin(); child != items.crend(); ++child)
                pending.append(*child);
        }
        const QObjectList children = object->children();
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            pending.append(*child);
    }
    return nullptr;
}

/// The first object named `name`, in the order of findObject.
inline QObject *findNamed(QObject *root, const QString &name)
{
    return findObject(root, [&](QObject *object) { return object->objectName() == name; });
}

struct ConversationsWindowRig {
    ModelRig rig;
    std::shared_ptr<ConversationLibrary> library;
    ::vesko::ConversationsModel *engine = nullptr;
    std::unique_ptr<MainWindowModel> windowModel;
    QQmlEngine qml;
    std::unique_ptr<QQuickWindow> window;

    /// The signed-in user's id, the owner of the seeded conversations.
    static QString owner() { return ModelRig::user().id.toLower(); }

    /// A library under `root` holding `seeded` (and `directory`, when given), an engine over it
    /// whose pack is ready, and the main window over the application's model.
    ConversationsWindowRig(const QString &root, const std::vector<ConversationRecord> &seeded,
                           const std::optional<ConversationDirectory> &directory = std::nullopt)
        : library(std::make_shared<ConversationLibrary>(root + QStringLiteral("/Conversations/v1")))
    {
        for (const ConversationRecord &record : seeded)
            vesko::test::runTask(library->save(record));
        if (directory)
            vesko::test::runTask(library->saveDirectory(*directory, owner()));
        rig.configure = [this](AppModel::Services &s) {
            ::vesko::ConversationsModelOptions options;
            options.assets.engineInstalled = [] { return true; };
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
    ~ConversationsWindowRig() { window.reset(); }

    ConversationsWorkspaceModel *workspace() const { return windowModel->conversationsWorkspace(); }

    /// Shows the window and waits until the engine has read the library's `count` conversations.
    bool open(qsizetype count)
    {
        if (!window || !engine || !workspace())
            return false;
        window->show();
        if (!vesko::test::spinUntil([&] { return window->isExposed(); }))
            return false;
        if (!engine->ownerID())
            engine->setAccount(owner());
        return vesko::test::spinUntil(
            [&] { return engine->ownerID() && !engine->isLoadingLibrary() && engine->allRecords().size() == count; });
    }

    QObject *named(const QString &name) const { return findNamed(window->contentItem(), name); }

    /// Opens the tab and waits for its page.
    bool showTab()
    {
        rig.model->setSelectedTab(AppModel::SidebarTab::Conversations);
        return vesko::test::spinUntil([&] { return named(QStringLiteral("ConversationsPage")) != nullptr; });
    }

    /// Saves the window, once settled, as <build>/screenshots/<name>.png: the section and the
    /// sidebar at rest, no popup moving and the conversation views at rest.
    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QCoreApplication::processEvents();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return windowSettled(*window) && vesko::test::conversationViewsAtRest(window->contentItem()); }))
            << "the window never settled for " << name.toStdString();
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

} // namespace vesko::app::test
