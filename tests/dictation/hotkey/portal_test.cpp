// The Wayland path: the hotkey through a GlobalShortcuts portal, played by a fake portal on
// the test session bus (its own connection, on its own thread).
#include "hotkeymanager.h"
#include "portalhotkeytap.h"

#include "coroutinetest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace vesko;
using namespace vesko::hotkey;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (member == QLatin1String("CreateSession")) {
            const auto options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
            const QString session = kPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
            {
                std::lock_guard lock(mutex);
                m_session = session;
                ++sessionsCreated;
            }
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            const auto args = message.arguments();
            const auto shortcuts = args.at(1).value<QDBusArgument>();
            QString trigger, id;
            shortcuts.beginArray();
            while (!shortcuts.atEnd()) {
                QVariantMap properties;
                shortcuts.beginStructure();
                shortcuts >> id >> properties;
                shortcuts.endStructure();
                trigger = properties.value(QStringLiteral("preferred_trigger")).toString();
            }
            shortcuts.endArray();
            const auto options = qdbus_cast<QVariantMap>(args.at(3));
            const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
            {
                std::lock_guard lock(mutex);
                lastTrigger = trigger;
                lastId = id;
            }
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, {});
            return true;
        }
        if (member == QLatin1String("Close")) {
            std::lock_guard lock(mutex);
            ++sessionsClosed;
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

    void press(const char *signal)
    {
        QString session;
        {
            std::lock_guard lock(mutex);
            session = m_session;
        }
        QDBusMessage s = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(signal));
        s << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("dictation") << qulonglong(0) << QVariantMap();
        m_bus.send(s);
    }

    mutable std::mutex mutex;
    QString lastTrigger, lastId;
    int sessionsCreated = 0, sessionsClosed = 0;

private:
    void respond(const QString &request, const QVariantMap &results)
    {
        QDBusMessage s = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        s << 0u << results;
        m_bus.send(s);
    }

    QDBusConnection m_bus;
    QString m_session;
};

// Owns the fake portal's connection on a thread of its own, so the tested code may call it
// while the main thread waits.
class PortalHost {
public:
    PortalHost()
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
                portal = new FakePortal(bus);
                bus.registerVirtualObject(kPath, portal, QDBusConnection::SubPath);
                registered = bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalHost()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                QDBusConnection bus(QStringLiteral("fake-portal"));
                bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
                bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
                delete portal;
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    /// Emits the portal's signal from the portal's own thread.
    void press(const char *signal)
    {
        QMetaObject::invokeMethod(&m_context, [this, signal] { portal->press(signal); }, Qt::BlockingQueuedConnection);
    }

    FakePortal *portal = nullptr;
    bool registered = false;

private:
    struct Started {
        explicit Started(QThread &thread, QObject &context) { context.moveToThread(&thread); }
    };
    QThread m_thread;
    QObject m_context;
    Started m_started{m_thread, m_context};
};

QString locked(FakePortal &portal, QString FakePortal::*field)
{
    std::lock_guard lock(portal.mutex);
    return portal.*field;
}

} // namespace

TEST(HotkeyPortal, TriggerTexts)
{
    EXPECT_EQ(portalTrigger(2, kCommand | kOption), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(portalTrigger(96, 0), QStringLiteral("F5"));
    EXPECT_EQ(portalTrigger(49, kControl | kShift), QStringLiteral("SHIFT+LOGO+space"));
    EXPECT_EQ(portalTrigger(18, kCommand), QStringLiteral("CTRL+1"));
    EXPECT_EQ(portalTrigger(43, kOption), QStringLiteral("ALT+comma"));
    EXPECT_EQ(portalTrigger(126, kCommand), QStringLiteral("CTRL+Up"));
    EXPECT_TRUE(portalTrigger(54, kCommand).isEmpty()) << "a lone modifier is no portal shortcut";
    EXPECT_TRUE(portalTrigger(57, kCommand).isEmpty()) << "a key without a name";
}

TEST(HotkeyPortal, ShortcutDrivesTheCallbacks)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    EXPECT_FALSE(PortalHotkeyTap::isPresent());
    PortalHost host;
    ASSERT_TRUE(host.registered);
    EXPECT_TRUE(PortalHotkeyTap::isPresent());

    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>();
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    QStringList calls;
    manager.onKeyDown = [&] { calls << "down"; };
    manager.onKeyUp = [&] { calls << "up"; };
    manager.setTarget({2, kCommand | kOption});
    manager.setMode(RecordingMode::toggle);
    EXPECT_TRUE(manager.isAvailable());
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    EXPECT_EQ(locked(*host.portal, &FakePortal::lastTrigger), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(locked(*host.portal, &FakePortal::lastId), QStringLiteral("dictation"));

    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
    host.press("Deactivated");
    clock.advance(200ms);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{"down", "up"}));

    // A lone modifier cannot be bound: the hotkey is reported unavailable...
    manager.setTarget(kDefaultHotkey);
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.unavailability(), HotkeyUnavailability::modifierOnlyOnWayland);
    EXPECT_FALSE(manager.unavailableNotice().isEmpty());
    // ...until a chord is chosen again, which is bound at once.
    manager.setTarget({96, kCommand});
    EXPECT_TRUE(manager.isAvailable());
    ASSERT_TRUE(test::spinUntil([&] {
        return portalTap->isBound() && locked(*host.portal, &FakePortal::lastTrigger) == QStringLiteral("CTRL+F5");
    }));
    clock.advance(200ms);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.last(), "down");
}
