// The Wayland path: the hotkey through a GlobalShortcuts portal, played by a fake portal on
// the test session bus (its own connection, on its own thread), and its loss when the portal
// closes the session.
#include "hotkeymanager.h"
#include "portalhotkeytap.h"

#include "coroutinetest.h"
#include "fakeshortcutportal.h"
#include "virtualclock.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using vesko::test::FakeShortcutPortal;
using vesko::test::PortalHost;
using namespace std::chrono_literals;

namespace {

QString locked(PortalHost &host, QString FakeShortcutPortal::*field) { return host.read(field); }

} // namespace

TEST(HotkeyPortal, TriggerTexts)
{
    EXPECT_EQ(portalTrigger(2, kCtrl | kAlt), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(portalTrigger(96, 0), QStringLiteral("F5"));
    EXPECT_EQ(portalTrigger(49, kSuper | kShift), QStringLiteral("SHIFT+LOGO+space"));
    EXPECT_EQ(portalTrigger(18, kCtrl), QStringLiteral("CTRL+1"));
    EXPECT_EQ(portalTrigger(43, kAlt), QStringLiteral("ALT+comma"));
    EXPECT_EQ(portalTrigger(126, kCtrl), QStringLiteral("CTRL+Up"));
    EXPECT_TRUE(portalTrigger(54, kCtrl).isEmpty()) << "a lone modifier is no portal shortcut";
    EXPECT_TRUE(portalTrigger(57, kCtrl).isEmpty()) << "a key without a name";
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
    manager.setTarget({2, kCtrl | kAlt});
    manager.setMode(RecordingMode::toggle);
    EXPECT_TRUE(manager.isAvailable());
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    EXPECT_EQ(locked(host, &FakeShortcutPortal::lastTrigger), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(locked(host, &FakeShortcutPortal::lastId), QStringLiteral("dictation"));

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
    manager.setTarget({96, kCtrl});
    EXPECT_TRUE(manager.isAvailable());
    ASSERT_TRUE(test::spinUntil([&] {
        return portalTap->isBound() && locked(host, &FakeShortcutPortal::lastTrigger) == QStringLiteral("CTRL+F5");
    }));
    clock.advance(200ms);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.last(), "down");
}

TEST(HotkeyPortal, AClosedSessionMakesTheHotkeyUnavailableUntilAnotherIsChosen)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);

    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>();
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    QStringList calls;
    manager.onKeyDown = [&] { calls << "down"; };
    manager.onKeyUp = [&] { calls << "up"; };
    manager.onInterrupted = [&] { calls << "interrupted"; };
    int availabilityChanges = 0;
    QObject::connect(&manager, &HotkeyManager::availabilityChanged, [&] { ++availabilityChanges; });
    manager.setTarget({2, kCtrl | kAlt});
    manager.setMode(RecordingMode::holdToTalk);
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    const QString first = host.portal->lastSession();
    availabilityChanges = 0; // the chord replaced the default lone modifier

    // A press in progress when the portal closes the session is interrupted, not left running.
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
    // A close of somebody else's session changes nothing.
    host.closeSession(FakeShortcutPortal::kPath + QStringLiteral("/session/other/s1"));
    host.closeSession();
    ASSERT_TRUE(test::spinUntil([&] { return !manager.isAvailable(); }));
    EXPECT_EQ(calls, (QStringList{"down", "interrupted"}));
    EXPECT_EQ(manager.unavailability(), HotkeyUnavailability::shortcutPortalClosed);
    EXPECT_FALSE(manager.unavailableNotice().isEmpty());
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_FALSE(portalTap->isBound());
    EXPECT_FALSE(manager.isTapRunning());
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsClosed), 0) << "a closed session is not closed again";

    // The lost session's signals act no more, and the watchdog does not bring the tap back.
    host.press("Deactivated", QStringLiteral("dictation"), first);
    host.press("Activated", QStringLiteral("dictation"), first);
    clock.advance(5s);
    test::spinFor(100); // nothing in 100 ms
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 1);
    EXPECT_FALSE(manager.isAvailable());

    // Choosing another hotkey asks the portal again.
    manager.setTarget({96, kCtrl});
    EXPECT_TRUE(manager.isAvailable());
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 2);
    EXPECT_EQ(availabilityChanges, 2);
    clock.advance(200ms);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.last(), "down");
}
