// Notifications through a fake freedesktop notification service on the test session bus.
#include "desktopnotices.h"
#include "notificationcenter.h"

#include "coroutinetest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace vesko::shell;

namespace {

/// org.freedesktop.Notifications on a connection of its own.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // A named connection separate from sessionBus() makes the fake a different peer on the bus, as
    // a real service would be.
    explicit FakeNotificationServer(const QString &connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        // The object is registered before the service name, so a client that sees the name can
        // already call it. Exporting the slots is what makes Notify and GetCapabilities callable
        // over D-Bus.
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        // False when the name could not be taken, for example because another connection owns it;
        // the tests assert on this before going on.
        registered = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // The tests share one session bus, and some of them need the service to be absent. The name is
    // released explicitly because disconnectFromBus does not close the connection while m_bus
    // still refers to it.
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // The field order matters: Notify fills this struct by position, with replaces last although
    // it is the second argument of the call.
    struct Posted {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        uint replaces = 0;
    };
    QList<Posted> posted;
    bool registered = false;

    // The type inside the QVariant decides the D-Bus signature: ActionInvoked needs a string as
    // its second argument and NotificationClosed an unsigned integer.
    void emitSignal(const char *name, uint id, const QVariant &second)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        signal << id << second;
        m_bus.send(signal);
    }

public Q_SLOTS:
    // D-Bus finds the slot by its name and argument types, so the unused last int has to stay.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        posted.append({app, icon, summary, body, actions, hints, replaces});
        // A replacement keeps the id it replaces. A new notification is counted after the append,
        // so the first gets 41 and the second 42.
        return replaces != 0 ? replaces : uint(40 + posted.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection m_bus;
};

TEST(NotificationCenterTest, PostsAndRoutesAClickWithItsPayload)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    FakeNotificationServer server(QStringLiteral("fake-notifications"));
    ASSERT_TRUE(server.registered);

    NotificationCenter center;
    QList<QVariantMap> activated;
    QObject::connect(&center, &NotificationCenter::activated, [&](const QVariantMap &info) { activated.append(info); });
    QList<uint> ids;
    QObject::connect(&center, &NotificationCenter::posted, [&](uint id) { ids.append(id); });

    // ActionInvoked carries only an id and an action key, so the center has to remember this
    // payload under the id to hand it back on a click.
    const QVariantMap payload{{QStringLiteral("type"), QStringLiteral("conversation_summary")},
                              {QStringLiteral("owner"), QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301")},
                              {QStringLiteral("conversation"), QStringLiteral("8a7f3c1e-1111-4222-8333-444455556666")}};
    center.post(QStringLiteral("Итоги разговора готовы"), QStringLiteral("Планёрка"), payload);
    // The id arrives with the service's reply, after post has returned, so the event loop must run
    // before ids can be used.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return ids.size() == 1; }));
    ASSERT_EQ(server.posted.size(), 1);
    EXPECT_EQ(server.posted[0].app, QStringLiteral("Vesko"));
    EXPECT_EQ(server.posted[0].summary, QStringLiteral("Итоги разговора готовы"));
    // In the freedesktop specification "default" is the action invoked by clicking the
    // notification itself.
    EXPECT_TRUE(server.posted[0].actions.contains(QStringLiteral("default")));
    EXPECT_EQ(server.posted[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.orvantelisoft.Vesko"));

    // Another application's notification and another action are ignored.
    server.emitSignal("ActionInvoked", 999, QStringLiteral("default"));
    server.emitSignal("ActionInvoked", ids[0], QStringLiteral("snooze"));
    // Signals from one connection arrive in order. Once this one has been handled, the two before
    // it have been too, so a count of exactly one shows that they were ignored.
    server.emitSignal("ActionInvoked", ids[0], QStringLiteral("default"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0], payload);

    // Closing makes the center forget the payload, so the click sent afterwards with the same id
    // finds nothing to deliver.
    server.emitSignal("NotificationClosed", ids[0], uint(2));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return center.pendingCount() == 0; }));
    server.emitSignal("ActionInvoked", ids[0], QStringLiteral("default"));
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(100)); // no activation in 100 ms
    EXPECT_EQ(activated.size(), 1);
}

TEST(NotificationCenterTest, NoServiceMeansNoNotificationAndNoError)
{
    // Holds only if no fake from another test still owns the name, which is why its destructor
    // gives it up.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
    NotificationCenter center;
    bool posted = false;
    QObject::connect(&center, &NotificationCenter::posted, [&] { posted = true; });
    center.post(QStringLiteral("t"), QStringLiteral("b"), {});
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(200)); // nothing posted in 200 ms
    EXPECT_FALSE(posted);
}

TEST(NotificationCenterTest, DesktopNotificationsReplaceByIdentifierAndRouteClicks)
{
    // The center is created before the service exists and asked again once it does. The answer
    // changes from Denied to Authorized, so the first one must not be remembered for good.
    DesktopUserNotifications center;
    // Without a notification service nothing may be posted.
    ASSERT_EQ(vesko::test::runTask(center.authorizationStatus()), UserNotifications::Authorization::Denied);

    FakeNotificationServer server(QStringLiteral("fake-notifications-2"));
    ASSERT_TRUE(server.registered);
    ASSERT_EQ(vesko::test::runTask(center.authorizationStatus()), UserNotifications::Authorization::Authorized);
    QList<QVariantMap> activated;
    QObject::connect(&center, &UserNotifications::activated, [&](const QVariantMap &info) { activated.append(info); });
    QList<uint> ids;
    QObject::connect(&center.center(), &NotificationCenter::posted, [&](uint id) { ids.append(id); });

    UserNotifications::Request request;
    request.identifier = QStringLiteral("conversation-summary-6B1F0C8E-2D4A-4E0B-9C3F-1A2B3C4D5E6F");
    request.title = QStringLiteral("Итоги разговора готовы");
    request.body = QStringLiteral("Планёрка");
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("conversation_summary")}};
    vesko::test::runTask(center.add(request));
    // The second request has to refer to the id of the first, so the test waits until that id is
    // known before adding again.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return ids.size() == 1; }));
    request.title = QStringLiteral("Итоги разговора обновлены");
    vesko::test::runTask(center.add(request));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return ids.size() == 2; }));
    ASSERT_EQ(server.posted.size(), 2);
    // Zero means a new notification that replaces nothing.
    EXPECT_EQ(server.posted[0].replaces, 0u);
    EXPECT_EQ(server.posted[1].replaces, ids[0]); // the same identifier replaces the first
    EXPECT_EQ(server.posted[1].summary, QStringLiteral("Итоги разговора обновлены"));
    EXPECT_EQ(server.posted[1].body, QStringLiteral("Планёрка"));
    EXPECT_EQ(server.posted[1].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));

    // The fake returns the replaced id, so ids[1] equals ids[0], both 41. The click must still
    // find the payload after the replacement.
    server.emitSignal("ActionInvoked", ids[1], QStringLiteral("default"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0], request.userInfo);
}

TEST(NotificationCenterTest, AuthorizationIsAskedOfTheBusWithoutHoldingTheMainThread)
{
    DesktopUserNotifications center;
    // The answer comes with the event loop: the call itself returns before the bus has replied.
    auto absent = center.authorizationStatus();
    // Tests the pending state before any event is processed; runTask below then runs the loop
    // until the reply is there. The task is moved in because it cannot be copied.
    EXPECT_FALSE(absent.isReady());
    EXPECT_EQ(vesko::test::runTask(std::move(absent)), UserNotifications::Authorization::Denied);

    FakeNotificationServer server(QStringLiteral("fake-notifications-3"));
    ASSERT_TRUE(server.registered);
    // Two questions are open at once and the later one is awaited first. The reply to the first
    // may arrive during that wait, so awaiting it afterwards must also work if it is already
    // finished.
    auto first = center.authorizationStatus();
    auto second = center.authorizationStatus();
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(vesko::test::runTask(std::move(second)), UserNotifications::Authorization::Authorized);
    EXPECT_EQ(vesko::test::runTask(std::move(first)), UserNotifications::Authorization::Authorized);
}

} // namespace

#include "notifications_test.moc"
