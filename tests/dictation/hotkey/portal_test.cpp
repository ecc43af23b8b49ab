// The Wayland path: the hotkey through a GlobalShortcuts portal, played by a fake portal on
// the test session bus (its own connection, on its own thread), and its loss when the portal
// closes the session.
#include "hotkeymanager.h"
#include "hotkeyrecorder.h"
#include "portalhotkeytap.h"
#include "waylandhotkeytap.h"

#include "fakehotkeytap.h"

#include "coroutinetest.h"
#include "fakeshortcutportal.h"
#include "typedsettings.h"
#include "virtualclock.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using vesko::test::FakeShortcutPortal;
using vesko::test::PortalHost;
using namespace std::chrono_literals;

namespace {

// The portal works on its own thread, so a test names the field by a member pointer and has the
// host read it instead of touching the object itself.
QString locked(PortalHost &host, QString FakeShortcutPortal::*field) { return host.read(field); }

/// The bus's answer, asked afresh and waited for by the test.
bool presentNow()
{
    // A presence keeps the answer it got, so a new one is made for each call. The callers change
    // what is on the bus or in the environment in between and need a new question.
    PortalPresence presence(QDBusConnection::sessionBus());
    QObject context;
    std::optional<bool> answer;
    presence.whenKnown(&context, [&](bool present) { answer = present; });
    EXPECT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    // false after a wait that ran out is a filler value; the EXPECT above has already marked the
    // test as failed.
    return answer.value_or(false);
}

} // namespace

TEST(HotkeyPortal, TriggerTexts)
{
    EXPECT_EQ(portalTrigger(2, kCtrl | kAlt), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(portalTrigger(96, 0), QStringLiteral("F5"));
    // As with GNOME's accelerators, the order is fixed by the function and not by the mask: SHIFT
    // comes before LOGO, the portal's word for Super. Punctuation and arrows go by their key
    // names, comma and Up, not by a character.
    EXPECT_EQ(portalTrigger(49, kSuper | kShift), QStringLiteral("SHIFT+LOGO+space"));
    EXPECT_EQ(portalTrigger(18, kCtrl), QStringLiteral("CTRL+1"));
    EXPECT_EQ(portalTrigger(43, kAlt), QStringLiteral("ALT+comma"));
    EXPECT_EQ(portalTrigger(126, kCtrl), QStringLiteral("CTRL+Up"));
    // The empty text stands for "cannot be bound". The tap tests below show what becomes of such a
    // hotkey: it is reported unavailable, or left to the X11 tap.
    EXPECT_TRUE(portalTrigger(54, kCtrl).isEmpty()) << "a lone modifier is no portal shortcut";
    EXPECT_TRUE(portalTrigger(57, kCtrl).isEmpty()) << "a key without a name";
}

TEST(HotkeyPortal, ShortcutDrivesTheCallbacks)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // Asked before the fake is registered, so the true below comes from the fake and not from a
    // portal that was already on the bus.
    EXPECT_FALSE(presentNow());
    PortalHost host;
    ASSERT_TRUE(host.registered);
    EXPECT_TRUE(presentNow());

    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>();
    // Taken before the tap moves into the manager, which owns it from then on. The manager has no
    // isBound(), so the tests ask the tap.
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    QStringList calls;
    manager.onKeyDown = [&] { calls << "down"; };
    manager.onKeyUp = [&] { calls << "up"; };
    manager.setTarget({2, kCtrl | kAlt});
    manager.setMode(RecordingMode::toggle);
    // The hotkey counts as available before the portal has bound it, since a chord can be bound.
    // The binding itself follows in the event loop after startEventTap().
    EXPECT_TRUE(manager.isAvailable());
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    EXPECT_EQ(locked(host, &FakeShortcutPortal::lastTrigger), QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(locked(host, &FakeShortcutPortal::lastId), QStringLiteral("dictation"));

    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
    // In toggle mode the release does nothing, and the second press is what logs "up". The
    // portal's signals come over the bus, so after each press the test waits for the call count
    // before it goes on.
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
    // The bound flag does not say which chord it stands for, so the trigger the portal received is
    // checked with it.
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
    // Counts the signal the interface listens to. It is set back to 0 once the chord is bound, and
    // from there the test expects 1 after the loss and 2 after the next chord.
    int availabilityChanges = 0;
    QObject::connect(&manager, &HotkeyManager::availabilityChanged, [&] { ++availabilityChanges; });
    manager.setTarget({2, kCtrl | kAlt});
    manager.setMode(RecordingMode::holdToTalk);
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    // Remembered so that signals can be sent in the name of this session after it has been closed.
    const QString first = host.portal->lastSession();
    availabilityChanges = 0; // the chord replaced the default lone modifier

    // A press in progress when the portal closes the session is interrupted, not left running.
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
    // A close of somebody else's session changes nothing.
    host.closeSession(FakeShortcutPortal::kPath + QStringLiteral("/session/other/s1"));
    // Without an argument the current session is closed. Only this one ends the press, as
    // "interrupted" and not "up".
    host.closeSession();
    ASSERT_TRUE(test::spinUntil([&] { return !manager.isAvailable(); }));
    EXPECT_EQ(calls, (QStringList{"down", "interrupted"}));
    EXPECT_EQ(manager.unavailability(), HotkeyUnavailability::shortcutPortalClosed);
    EXPECT_FALSE(manager.unavailableNotice().isEmpty());
    // One loss gives one signal, although it changes the binding, the availability and the running
    // tap together.
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_FALSE(portalTap->isBound());
    EXPECT_FALSE(manager.isTapRunning());
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsClosed), 0) << "a closed session is not closed again";

    // The lost session's signals act no more, and the watchdog does not bring the tap back.
    host.press("Deactivated", QStringLiteral("dictation"), first);
    host.press("Activated", QStringLiteral("dictation"), first);
    // The virtual five seconds give the watchdog its ticks, and the real 100 ms below give the bus
    // time to deliver the two signals. Either one alone would leave the other way back untested.
    clock.advance(5s);
    test::spinFor(100); // nothing in 100 ms
    EXPECT_EQ(calls.size(), 2);
    // Still one session: the tap does not ask again by itself after the portal closed it.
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

TEST(HotkeyPortal, AnAnswerThatListsNoShortcutBindsNothing)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    // The fake answers BindShortcuts with success and an empty list, so the response code alone
    // cannot be taken as a binding.
    host.setBindsNothing(true);

    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>();
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    QStringList calls;
    manager.onKeyDown = [&] { calls << "down"; };
    manager.setTarget({2, kCtrl | kAlt});
    manager.startEventTap();
    // isRefused() marks that the portal has answered and bound nothing. Before the answer
    // isBound() is false too, so waiting on that flag could not tell the two apart.
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isRefused(); }));
    EXPECT_FALSE(portalTap->isBound()) << "answered 0 with an empty list: nothing was bound";
    // One request: a refusal does not lead to repeated tries.
    EXPECT_EQ(host.read(&FakeShortcutPortal::binds).size(), 1u);
    host.press("Activated");
    test::spinFor(100); // nothing in 100 ms
    EXPECT_TRUE(calls.isEmpty());
}

// Plasma 5.27's back end binds only what CreateSession names; its BindShortcuts binds nothing.
// On Plasma the shortcut goes with the session, named after its trigger, and press and release
// give hold; elsewhere (GNOME beside the KDE portal) BindShortcuts alone, which binds nothing
// there. A portal of the interface's own form ignores the session's shortcuts and binds them
// with BindShortcuts.
TEST(HotkeyPortal, PlasmasBackEndTakesTheShortcutWithTheSession)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // binding is the way the tap asks, plasmaBackEnd the way the portal behaves, bound and
    // bindCalls what comes of the two together.
    struct Case {
        const char *name;
        PortalHotkeyTap::Binding binding;
        bool plasmaBackEnd;
        bool bound;
        size_t bindCalls;
    };
    // Plasma's form takes the shortcut from CreateSession, so there is no BindShortcuts call at
    // all. Asked with BindShortcuts alone, the same portal binds nothing after one call. The third
    // pair shows the fallback: the shortcut sent with the session is ignored, so one BindShortcuts
    // call follows and binds it.
    const Case cases[] = {
        {"Plasma", PortalHotkeyTap::Binding::withSession, true, true, 0},
        {"another desktop beside the KDE portal", PortalHotkeyTap::Binding::bindShortcuts, true, false, 1},
        {"with the session, to the interface's own form", PortalHotkeyTap::Binding::withSession, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalHost host;
        ASSERT_TRUE(host.registered);
        host.setBindsOnlyWithSession(c.plasmaBackEnd);
        VirtualClock clock;
        auto tap = std::make_unique<PortalHotkeyTap>(QDBusConnection::sessionBus(), c.binding);
        PortalHotkeyTap *portalTap = tap.get();
        HotkeyManager manager(std::move(tap), clock);
        QStringList calls;
        manager.onKeyDown = [&] { calls << "down"; };
        manager.onKeyUp = [&] { calls << "up"; };
        manager.setTarget({2, kCtrl | kAlt});
        manager.setMode(RecordingMode::holdToTalk);
        manager.startEventTap();
        // Both ends are waited for, since one of the cases is meant to be refused. An outcome of
        // the wrong kind then fails on the next line without running into the time limit.
        ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound() || portalTap->isRefused(); }));
        EXPECT_EQ(portalTap->isBound(), c.bound);
        EXPECT_EQ(host.read(&FakeShortcutPortal::binds).size(), c.bindCalls) << "BindShortcuts opens System Settings on Plasma";
        const auto created = host.read(&FakeShortcutPortal::createdWith);
        ASSERT_EQ(created.size(), 1u);
        if (c.binding == PortalHotkeyTap::Binding::withSession) {
            ASSERT_EQ(created.front().size(), 1u);
            EXPECT_EQ(created.front().front(), (FakeShortcutPortal::Shortcut{"dictation", "CTRL+ALT+d", "Диктовка"}));
            // Plasma keeps a session's keys under its name: another chord, another name.
            EXPECT_EQ(host.read(&FakeShortcutPortal::sessionTokens), std::vector<QString>{"vesko_CTRL_ALT_d"});
        } else {
            // In this form the session is created without shortcuts, and the chord goes to the
            // portal in BindShortcuts alone.
            EXPECT_TRUE(created.front().empty());
        }
        // Nothing was bound, so there is no key to press in this case.
        if (!c.bound) {
            EXPECT_TRUE(portalTap->isRefused());
            continue;
        }
        // Held: the repeats while it is held are one press.
        host.press("Activated");
        host.press("Activated");
        ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
        host.press("Deactivated");
        ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 2; }));
        EXPECT_EQ(calls, (QStringList{"down", "up"}));
    }
}

// A chord chosen in the settings goes to the portal whole: Plasma binds what each session
// names, so the key told before its modifiers bound the chord in between too (Ctrl+D for
// Ctrl+Alt+D).
TEST(HotkeyPortal, AChordRecordedIsBoundOnceAndWhole)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    // In this form every session names its chord, so the list of session names is a full record of
    // the chords that were asked for.
    host.setBindsOnlyWithSession(true);
    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>(QDBusConnection::sessionBus(), PortalHotkeyTap::Binding::withSession);
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    manager.setTarget({96, kCtrl | kShift}); // Ctrl+Shift+F5 before
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
    TypedSettings settings;
    HotkeyRecorder recorder(settings, manager, clock);
    recorder.startRecording();
    // One event carries the key and its modifiers together, while the manager still has
    // Ctrl+Shift+F5 as its target. The recorder has to pass on both in one change.
    EXPECT_FALSE(recorder.handleMonitoredEvent({RecorderKeyEvent::keyDown, 2, kCtrl | kAlt}));
    ASSERT_TRUE(test::spinUntil([&] { return host.read(&FakeShortcutPortal::sessionTokens).size() == 2; }));
    // The wait above ends as soon as a second name is there. These further turns of the loop let a
    // third session show up, should the chord have been told in two steps.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The whole list is compared, so a session for Ctrl+D between the two would fail here. The
    // first name has SHIFT before CTRL because the trigger is written in that order.
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionTokens),
              (std::vector<QString>{"vesko_SHIFT_CTRL_F5", "vesko_CTRL_ALT_d"}));
    EXPECT_TRUE(test::spinUntil([&] { return portalTap->isBound(); }));
}

TEST(HotkeyPortal, OnlyTheCurrentRequestsAnswerCounts)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    // A second answer on the session's request comes while the binding waits for its own.
    host.setAnswersCreateTwice(true);
    VirtualClock clock;
    auto tap = std::make_unique<PortalHotkeyTap>();
    PortalHotkeyTap *portalTap = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    manager.setTarget({2, kCtrl | kAlt});
    manager.startEventTap();
    // A refusal also ends the wait, so an answer counted for the wrong request shows up at once in
    // the check below.
    ASSERT_TRUE(test::spinUntil([&] { return portalTap->isBound() || portalTap->isRefused(); }));
    EXPECT_TRUE(portalTap->isBound()) << "the session's second answer was taken as the binding's";
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 1);
}

namespace {

/// The hotkey of a Wayland session over a fake X11 tap and, where given, the fake portal.
struct WaylandSession {
    // Ownership runs from the manager to the Wayland tap and on to the two taps inside it. The
    // plain pointers are taken before each move and are valid while the manager lives; portal
    // stays null when the session has none. The callbacks hold this, so the object must stay where
    // it was made.
    explicit WaylandSession(bool withPortal)
    {
        auto x11Tap = std::make_unique<FakeHotkeyTap>();
        x11 = x11Tap.get();
        auto portalTap = withPortal ? std::make_unique<PortalHotkeyTap>() : nullptr;
        portal = portalTap.get();
        auto tap = std::make_unique<WaylandHotkeyTap>(std::move(x11Tap), std::move(portalTap));
        wayland = tap.get();
        manager = std::make_unique<HotkeyManager>(std::move(tap), clock);
        manager->onKeyDown = [this] { calls << "down"; };
        manager->onKeyUp = [this] { calls << "up"; };
        manager->onInterrupted = [this] { calls << "interrupted"; };
        // Counts changes of the notice as well as of availability, because the manager announces
        // both with the same signal.
        QObject::connect(manager.get(), &HotkeyManager::availabilityChanged, [this] { ++noticeChanges; });
    }

    // Comes before the manager in this struct, so that the manager is destroyed first and its
    // reference to the clock stays valid to the end.
    VirtualClock clock;
    FakeHotkeyTap *x11 = nullptr;
    PortalHotkeyTap *portal = nullptr;
    WaylandHotkeyTap *wayland = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    QStringList calls;
    int noticeChanges = 0;
};

} // namespace

TEST(HotkeyWayland, APortalSlowToAnswerHoldsNothingAndComesWhenItAnswers)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    host.setHoldsVersion();
    PortalPresence presence(QDBusConnection::sessionBus(), 60000);
    VirtualClock clock;
    auto x11Tap = std::make_unique<FakeHotkeyTap>();
    FakeHotkeyTap *x11 = x11Tap.get();
    // The tap starts with no portal at all. followPresence() below gives it the means to make one
    // when the bus reports that a portal is there.
    auto tap = std::make_unique<WaylandHotkeyTap>(std::move(x11Tap), nullptr);
    WaylandHotkeyTap *wayland = tap.get();
    int made = 0;
    // The function builds the portal tap on demand and counts how often it is asked. It must not
    // run before the answer, and must run once after it.
    wayland->followPresence(presence, [&] {
        ++made;
        return std::make_unique<PortalHotkeyTap>();
    });
    HotkeyManager manager(std::move(tap), clock);
    QStringList calls;
    manager.onKeyDown = [&] { calls << "down"; };
    manager.onKeyUp = [&] { calls << "up"; };
    manager.setMode(RecordingMode::holdToTalk);
    // The chord is set while there is no portal tap yet. It has to be handed on to the one made
    // later, which the trigger checked below confirms.
    manager.setTarget({2, kCtrl | kAlt});
    manager.startEventTap();
    // The question is out and unanswered; the event loop turns and the X11 tap serves already.
    ASSERT_TRUE(test::spinUntil([&] { return host.heldVersionQuestions() == 1; }));
    ASSERT_TRUE(manager.isTapRunning());
    // No portal tap exists while the question is open, and the hotkey already works through the
    // X11 tap.
    EXPECT_FALSE(wayland->portal());
    EXPECT_FALSE(manager.limitation()) << "nothing is said before the bus answered";
    x11->send({EventType::keyDown, 2, kCtrl | kAlt, false, false});
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 1; }));
    clock.advance(1s);
    x11->send({EventType::keyUp, 2, kCtrl | kAlt, false, false});
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 2; }));

    // The answer: the portal comes beside the X11 tap and binds the chord.
    host.answerVersion();
    // The order of the two conditions matters: portal() is null until the answer has been handled,
    // and isBound() may be asked only after that.
    ASSERT_TRUE(test::spinUntil([&] { return wayland->portal() && wayland->portal()->isBound(); }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(host.read(&FakeShortcutPortal::lastTrigger), QStringLiteral("CTRL+ALT+d"));
    clock.advance(1s);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 3; }));
    clock.advance(1s);
    host.press("Deactivated");
    ASSERT_TRUE(test::spinUntil([&] { return calls.size() == 4; }));
    // The first pair came through the X11 tap and the second through the portal, with nothing lost
    // or doubled at the change.
    EXPECT_EQ(calls, (QStringList{"down", "up", "down", "up"}));

    // One question for everyone: a later listener is told the same answer without asking.
    QObject context;
    std::optional<bool> later;
    presence.whenKnown(&context, [&](bool present) { later = present; });
    ASSERT_TRUE(test::spinUntil([&] { return later.has_value(); }));
    EXPECT_TRUE(*later);
    EXPECT_EQ(host.heldVersionQuestions(), 0);
}

TEST(HotkeyWayland, NoPortalAnswerTellsTheXWaylandOnlyLimitation)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // No fake portal is registered in this test, so the bus itself answers that there is none.
    PortalPresence presence(QDBusConnection::sessionBus());
    VirtualClock clock;
    auto tap = std::make_unique<WaylandHotkeyTap>(std::make_unique<FakeHotkeyTap>(), nullptr);
    WaylandHotkeyTap *wayland = tap.get();
    wayland->followPresence(presence, [] { return std::make_unique<PortalHotkeyTap>(); });
    HotkeyManager manager(std::move(tap), clock);
    manager.startEventTap();
    // present() has three states: no value while the question is open, then true or false.
    // has_value() therefore means "answered", and the next line reads the answer.
    ASSERT_TRUE(test::spinUntil([&] { return presence.present().has_value(); }));
    EXPECT_FALSE(*presence.present());
    // The tap learns the answer through its own listener, so the limitation is waited for
    // separately and not read straight after present().
    ASSERT_TRUE(test::spinUntil([&] { return manager.limitation().has_value(); }));
    EXPECT_EQ(manager.limitation(), HotkeyLimitation::x11WindowsOnlyWithoutPortal);
    EXPECT_FALSE(wayland->portal());
}

TEST(HotkeyWayland, ThePortalComesBesideTheX11TapNeverInsteadOfIt)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    WaylandSession session(true);
    HotkeyManager &manager = *session.manager;
    manager.setMode(RecordingMode::holdToTalk);
    manager.startEventTap();
    ASSERT_TRUE(manager.isTapRunning());
    EXPECT_TRUE(manager.isAvailable());

    // Right Ctrl, the default: XWayland windows only, and the nearest chord is offered.
    EXPECT_EQ(manager.limitation(), HotkeyLimitation::x11WindowsOnlyForLoneModifier);
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("Правый Ctrl"))) << manager.sessionNotice().toStdString();
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D"))) << manager.sessionNotice().toStdString();
    // The portal cannot bind a modifier alone, so no session is opened for it, and the X11 tap is
    // the one that serves the key.
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 0) << "no portal request for a lone modifier";
    EXPECT_FALSE(manager.dictatesInEveryWindow());
    session.x11->pressModifier(54);
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 1; }));
    session.clock.advance(1s);
    session.x11->releaseModifier(54);
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 2; }));
    EXPECT_EQ(session.calls, (QStringList{"down", "up"}));

    // A chord: the portal binds it and reaches every window; press and release are hold.
    manager.setTarget({2, kCtrl | kAlt});
    // setTarget() on a running tap is enough: the portal session for the new chord is opened
    // without another start.
    ASSERT_TRUE(test::spinUntil([&] { return session.portal->isBound(); }));
    EXPECT_EQ(host.read(&FakeShortcutPortal::lastTrigger), QStringLiteral("CTRL+ALT+d"));
    // The limitation goes once the portal has bound the chord, and the notice and
    // dictatesInEveryWindow() follow from it.
    EXPECT_FALSE(manager.limitation());
    EXPECT_TRUE(manager.sessionNotice().isEmpty());
    EXPECT_TRUE(manager.dictatesInEveryWindow());
    session.clock.advance(1s);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 3; }));
    session.clock.advance(1s);
    host.press("Deactivated");
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 4; }));
    // mid(2) skips the pair from Right Ctrl, so the comparison covers just the calls of this step.
    // The later steps skip in the same way.
    EXPECT_EQ(session.calls.mid(2), (QStringList{"down", "up"}));

    // The same press seen by both (an XWayland window while the portal fires): one dictation.
    session.clock.advance(1s);
    // The X11 tap sees the press first and swallows it, which makes it the owner. The portal's
    // Activated for the same press must not log a second "down".
    EXPECT_TRUE(session.x11->keyDown(2, kCtrl | kAlt));
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 5; }));
    session.clock.advance(1s);
    host.press("Deactivated"); // the X11 tap owns this press: its release decides
    // A wrong "up" or a second "down" would come over the bus, so real time has to pass before the
    // count of 5 means anything.
    test::spinFor(100);
    EXPECT_EQ(session.calls.size(), 5);
    session.x11->keyUp(2, kCtrl | kAlt);
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 6; }));
    EXPECT_EQ(session.calls.mid(4), (QStringList{"down", "up"}));

    // Toggle: a press starts, the next press stops; releases do nothing.
    manager.setMode(RecordingMode::toggle);
    session.clock.advance(1s);
    host.press("Activated");
    host.press("Deactivated");
    // The release was sent right behind the press, and still one call is logged: "down". The next
    // press logs "up", which shows that the release in between did not stop the dictation.
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 7; }));
    session.clock.advance(1s);
    host.press("Activated");
    host.press("Deactivated");
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 8; }));
    EXPECT_EQ(session.calls.mid(6), (QStringList{"down", "up"}));
}

TEST(HotkeyWayland, APortalThatBindsNothingOrClosesLeavesTheX11TapAndSaysSo)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    host.setBindsNothing(true); // GNOME with another desktop's portal back end
    WaylandSession session(true);
    HotkeyManager &manager = *session.manager;
    manager.setTarget({2, kCtrl | kAlt});
    manager.setMode(RecordingMode::holdToTalk);
    manager.startEventTap();
    ASSERT_TRUE(test::spinUntil([&] { return manager.limitation() == HotkeyLimitation::x11WindowsOnlyPortalRefused; }));
    // A refused portal leaves the hotkey available here, because the X11 tap goes on working. With
    // a PortalHotkeyTap alone, losing the session makes the hotkey unavailable.
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(manager.isTapRunning());
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D"))) << manager.sessionNotice().toStdString();
    EXPECT_FALSE(manager.dictatesInEveryWindow());
    // XWayland windows keep the hotkey.
    EXPECT_TRUE(session.x11->keyDown(2, kCtrl | kAlt));
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 1; }));
    session.clock.advance(1s);
    session.x11->keyUp(2, kCtrl | kAlt);
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 2; }));

    // Another chord the portal takes; then the portal closes the session while it is held.
    host.setBindsNothing(false);
    manager.setTarget({96, kCtrl});
    ASSERT_TRUE(test::spinUntil([&] { return session.portal->isBound(); }));
    EXPECT_FALSE(manager.limitation());
    session.clock.advance(1s);
    host.press("Activated");
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 3; }));
    // Closed while the chord is held, so the "Deactivated" that would end the press does not come.
    // The combined tap has to end it by itself.
    host.closeSession();
    ASSERT_TRUE(test::spinUntil([&] { return manager.limitation() == HotkeyLimitation::x11WindowsOnlyPortalRefused; }));
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 4; }));
    // The press ends as "up", a normal release. The same loss is logged as "interrupted" when the
    // portal tap stands alone, because there the whole tap is lost and here it keeps running.
    EXPECT_EQ(session.calls.mid(2), (QStringList{"down", "up"})) << "the held press ends with the portal";
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(manager.isTapRunning()) << "the X11 tap goes on";
}

TEST(HotkeyWayland, WithoutAPortalTheDesktopShortcutIsNamed)
{
    // Without a portal tap nothing here talks to the bus, so this test needs no session bus and
    // does not skip.
    WaylandSession session(false);
    HotkeyManager &manager = *session.manager;
    manager.startEventTap();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.limitation(), HotkeyLimitation::x11WindowsOnlyWithoutPortal);
    const QString before = manager.sessionNotice();
    EXPECT_TRUE(before.contains(QStringLiteral("только в окнах приложений X11"))) << before.toStdString();
    EXPECT_FALSE(manager.dictatesInEveryWindow());
    // The signals so far are taken as the base, so the checks below count one for the shortcut and
    // one for the mode, whatever the start announced.
    const int changes = session.noticeChanges;
    // The manager is told the name of the desktop's shortcut as text. That is enough to change the
    // notice and what dictatesInEveryWindow() answers; no key is registered.
    manager.setDesktopShortcut(QStringLiteral("Ctrl+Alt+D"));
    // GNOME's own shortcut starts it in the windows the hotkey cannot reach.
    EXPECT_TRUE(manager.dictatesInEveryWindow());
    EXPECT_EQ(session.noticeChanges, changes + 1);
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("Ctrl+Alt+D"))) << manager.sessionNotice().toStdString();
    // What the shortcut does follows the mode: held while held, else a press to start and stop.
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("удерживай его, пока говоришь")))
        << manager.sessionNotice().toStdString();
    manager.setMode(RecordingMode::toggle);
    // The change of mode is announced too, since the notice now tells the person to use the
    // shortcut differently.
    EXPECT_EQ(session.noticeChanges, changes + 2);
    EXPECT_TRUE(manager.sessionNotice().contains(QStringLiteral("нажми его, чтобы начать, и ещё раз")))
        << manager.sessionNotice().toStdString();
    manager.setMode(RecordingMode::holdToTalk);
    // The hotkey itself still works through the X11 tap; the desktop's shortcut is named in
    // addition to it.
    session.x11->pressModifier(54);
    ASSERT_TRUE(test::spinUntil([&] { return session.calls.size() == 1; }));
}

TEST(HotkeyWayland, TheNearestChordOfALoneModifier)
{
    struct Case {
        Hotkey key;
        Hotkey chord;
    };
    // A lone modifier keeps its own name and gains Alt and the key D, code 2. Both key codes given
    // with kCtrl lead to Ctrl+Alt+D. Alt cannot be joined with itself, so Ctrl is added to it
    // instead. What is already a chord comes back unchanged, as the last case shows.
    const Case cases[] = {
        {{54, kCtrl}, {2, kCtrl | kAlt}},
        {{55, kCtrl}, {2, kCtrl | kAlt}},
        {{59, kSuper}, {2, kSuper | kAlt}},
        {{61, kAlt}, {2, kCtrl | kAlt}},
        {{60, kShift}, {2, kShift | kAlt}},
        {{2, kCtrl | kAlt}, {2, kCtrl | kAlt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nearestChord(c.key), c.chord) << c.key.keyCode;
}

// GNOME 43 has no GlobalShortcuts back end: one found beside it (KDE's) binds keys only XWayland
// windows give, so the portal is not used there and the X tap and GNOME's own shortcut remain.
TEST(HotkeyPortal, GnomeWithoutABackEndOfItsOwnLeavesThePortalAside)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    PortalHost host;
    ASSERT_TRUE(host.registered);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("xdg-desktop-portal/portals")));
    // Writes the description file a portal back end installs, with the given interfaces in its
    // Interfaces line. Truncate keeps text of a longer earlier version from staying behind the new
    // one.
    const auto writeGnomePortal = [&](const QByteArray &interfaces) {
        QFile file(data.path() + QStringLiteral("/xdg-desktop-portal/portals/gnome.portal"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\nInterfaces=" + interfaces + "\n");
    };
    // qgetenv() gives an empty array for a variable that is unset and for one that is empty, so
    // whether it was set is kept beside the value.
    const auto saved = [](const char *name) { return std::make_pair(qEnvironmentVariableIsSet(name), qgetenv(name)); };
    const auto restore = [](const char *name, const std::pair<bool, QByteArray> &value) {
        if (value.first)
            qputenv(name, value.second);
        else
            qunsetenv(name);
    };
    const auto desktop = saved("XDG_CURRENT_DESKTOP"), dirs = saved("XDG_DATA_DIRS");
    // The test's folder replaces the system's data folders, so a gnome.portal installed on the
    // machine cannot decide the result.
    qputenv("XDG_DATA_DIRS", data.path().toUtf8());
    struct Case {
        const char *desktop;
        QByteArray gnomeInterfaces; // empty: no gnome.portal
        bool present;
    };
    // The fake portal is on the bus in all the cases, so only the desktop's name and gnome.portal
    // make the difference. On GNOME, also as one part of ubuntu:GNOME, the file has to list
    // GlobalShortcuts; a file without it and no file at all both give false. KDE and an unnamed
    // desktop are not asked for the file.
    const Case cases[] = {
        {"GNOME", "org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Settings;", false},
        {"ubuntu:GNOME", "org.freedesktop.impl.portal.Screenshot;", false},
        {"GNOME", {}, false},
        {"GNOME", "org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.Screenshot;", true},
        {"KDE", {}, true},
        {"", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " / " + c.gnomeInterfaces.toStdString());
        // The file of the case before would otherwise still be there, and the case that has none
        // would read it.
        QFile::remove(data.path() + QStringLiteral("/xdg-desktop-portal/portals/gnome.portal"));
        if (!c.gnomeInterfaces.isEmpty())
            writeGnomePortal(c.gnomeInterfaces);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_EQ(presentNow(), c.present);
    }
    restore("XDG_CURRENT_DESKTOP", desktop);
    restore("XDG_DATA_DIRS", dirs);
}

TEST(HotkeyWayland, WhatTheHotkeyReachesIsKnownBeforeItIsArmed)
{
    // The onboarding and the settings read the limits before the recording flow arms the tap:
    // the portal's answer alone settles them, and the manager says so when it comes.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // limitation and notice are what the manager should say once the bus has answered. portal
    // decides whether a fake is registered at all.
    struct Case {
        const char *name;
        bool portal;
        Hotkey target;
        std::optional<HotkeyLimitation> limitation;
        const char *notice; ///< a part of the session notice, empty for none
    };
    // The last case has no limitation although nothing has been bound yet: that a portal is there
    // and the target is a chord is enough. With Right Ctrl the same portal does not help, and the
    // notice offers the nearest chord.
    const Case cases[] = {
        {"no portal (GNOME 43)", false, kDefaultHotkey, HotkeyLimitation::x11WindowsOnlyWithoutPortal, "добавь сочетание рабочего стола"},
        {"a portal, Right Ctrl", true, kDefaultHotkey, HotkeyLimitation::x11WindowsOnlyForLoneModifier, "Ctrl+Alt+D"},
        {"a portal, a chord it will bind", true, {2, kCtrl | kAlt}, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so the portal leaves the bus with its case and the next one begins
        // without it.
        std::optional<PortalHost> host;
        if (c.portal) {
            host.emplace();
            ASSERT_TRUE(host->registered);
            host->setHoldsVersion();
        }
        PortalPresence presence(QDBusConnection::sessionBus(), 60000);
        VirtualClock clock;
        auto tap = std::make_unique<WaylandHotkeyTap>(std::make_unique<FakeHotkeyTap>(), nullptr);
        tap->followPresence(presence, [] { return std::make_unique<PortalHotkeyTap>(); });
        HotkeyManager manager(std::move(tap), clock);
        manager.setTarget(c.target);
        // Connected after setTarget(), so the signals counted are those that come with the answer
        // and not those of the target change.
        int told = 0;
        QObject::connect(&manager, &HotkeyManager::availabilityChanged, [&] { ++told; });
        // This holds without a portal too. The answer arrives through the event loop, which has
        // not run since the question was put.
        EXPECT_FALSE(manager.limitationKnown()) << "the bus has not answered yet";
        if (host) {
            // With the fake holding its answer, the test can look at the state in between: the
            // question has reached the portal, and the limits are still unknown.
            ASSERT_TRUE(test::spinUntil([&] { return host->heldVersionQuestions() == 1; }));
            EXPECT_FALSE(manager.limitationKnown());
            host->answerVersion();
        }
        ASSERT_TRUE(test::spinUntil([&] { return manager.limitationKnown(); }));
        // startEventTap() is not called in this test, so what follows was settled by the portal's
        // answer alone.
        EXPECT_FALSE(manager.isTapRunning());
        EXPECT_EQ(manager.limitation(), c.limitation);
        EXPECT_GT(told, 0);
        // Tests the first character of the text, which is the closing zero when the case expects
        // no notice.
        if (*c.notice)
            EXPECT_TRUE(manager.sessionNotice().contains(QString::fromUtf8(c.notice))) << manager.sessionNotice().toStdString();
        else
            EXPECT_TRUE(manager.sessionNotice().isEmpty()) << manager.sessionNotice().toStdString();
    }
}
