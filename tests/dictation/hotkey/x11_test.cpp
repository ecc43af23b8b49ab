// The X11 tap against the test desktop's X server: XTest presses reach the callbacks, and a
// probe window shows which keys the focused application still gets.
#include "hotkeymanager.h"
#include "x11grabprobe.h"
#include "x11hotkeytap.h"
#include "keyboardgrabber.h"
#include "xtestprobe.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using namespace vesko::test;
using namespace std::chrono_literals;
using Key = XTestProbe::Key;

namespace {

// Runs a HotkeyManager on a real X11HotkeyTap. Each manager callback appends its name to calls
// while the probe records the keys its window still gets, so a test can check both what a key
// press triggered and whether the application saw it.
class X11HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_TRUE(probe.ok());
        auto tap = std::make_unique<X11HotkeyTap>();
        // The raw pointer is taken before the move, because the manager owns the tap from then on.
        // It must not be used after the manager is gone.
        x11 = tap.get();
        manager = std::make_unique<HotkeyManager>(std::move(tap), clock);
        // The inner lambda copies the name pointer, which stays valid because every name passed is
        // a string literal.
        auto record = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        manager->onKeyDown = record("down");
        manager->onVoiceEdit = record("voice");
        manager->onKeyUp = record("up");
        manager->onCancel = record("cancel");
        manager->onAccidentalStart = record("accidental");
        manager->onInterrupted = record("interrupted");
        manager->onPasteFromCache = record("paste");
        // Reads the flag at each call, so a test can flip pasteAllowed after the tap has started.
        manager->canPasteFromCache = [this] { return pasteAllowed; };
    }

    // Sets target and mode before the tap starts, then waits until the tap reports its setup done.
    // A key pressed earlier could slip past it to the window. The final settle() empties the
    // probe's record, so later checks see only the test's own keys.
    void start(Hotkey target, RecordingMode mode = RecordingMode::holdToTalk)
    {
        manager->setTarget(target);
        manager->setMode(mode);
        manager->startEventTap();
        ASSERT_TRUE(manager->isTapRunning());
        ASSERT_TRUE(x11->waitUntilConfigured(5s));
        probe.settle();
    }

    // Call this after a change to the keys the tap takes and before pressing one of them; the
    // setup is not finished when the manager's call returns.
    void configure()
    {
        ASSERT_TRUE(x11->waitUntilConfigured(5s));
    }

    // Returns as soon as at least count calls have come in. Comparing the whole list afterwards is
    // what catches a surplus or a wrong callback.
    bool waitForCalls(int count)
    {
        return probe.waitFor([&] { return calls.size() >= count; });
    }

    // Moves only the virtual clock, so the manager sees the next press 200 ms later without the
    // test sleeping.
    void nextPress() { clock.advance(200ms); }

    XTestProbe probe;
    // Declared before manager, whose constructor receives it, and therefore destroyed after it.
    VirtualClock clock;
    X11HotkeyTap *x11 = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    QStringList calls;
    bool pasteAllowed = false;
};

} // namespace

TEST_F(X11HotkeyTest, ChordHotkeyReachesTheCallbacksAndNotTheFocusedWindow)
{
    start({96, 0}); // F5, hold
    probe.press(xkey::f5);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(manager->isHotkeyActive());
    // isKeyDown() takes the hotkey's own code, 96 for F5, while the probe sends the X code 71.
    EXPECT_TRUE(x11->isKeyDown(96));
    probe.release(xkey::f5);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls, (QStringList{"down", "up"}));
    // settle() strips its own marker key, so an empty result means the window got neither the
    // press nor the release.
    EXPECT_TRUE(probe.settle().empty()) << "F5 was swallowed, its release too";
    EXPECT_FALSE(x11->isKeyDown(96));

    // With the wrong modifiers F5 is not the hotkey and reaches the window.
    nextPress();
    probe.press(xkey::leftShift);
    probe.tap(xkey::f5);
    probe.release(xkey::leftShift);
    const auto keys = probe.settle();
    // Only the press of F5 is looked for, because the Shift events are in the list as well.
    EXPECT_NE(std::find(keys.begin(), keys.end(), Key{true, xkey::f5}), keys.end());
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(X11HotkeyTest, ChordWithExtraModifierIsVoiceEdit)
{
    // Alt+F5 in toggle mode; the extra modifier of an Alt chord is Super. (Ctrl+Alt+F-keys
    // switch virtual terminals in the X server's own keymap, so they make poor test chords.)
    start({96, kAlt}, RecordingMode::toggle);
    // Alt stays down across all three taps: the first starts, the second stops, and the third,
    // with Super added, asks for voice edit.
    probe.press(xkey::leftAlt);
    probe.tap(xkey::f5);
    ASSERT_TRUE(waitForCalls(1));
    nextPress();
    probe.tap(xkey::f5);
    ASSERT_TRUE(waitForCalls(2));
    nextPress();
    probe.press(xkey::leftSuper);
    probe.tap(xkey::f5);
    probe.release(xkey::leftSuper);
    ASSERT_TRUE(waitForCalls(3));
    probe.release(xkey::leftAlt);
    EXPECT_EQ(calls, (QStringList{"down", "up", "voice"}));
    // Alt and Super may reach the window, so the check is limited to F5.
    for (const Key &key : probe.settle())
        EXPECT_NE(key.code, xkey::f5);

    // Super+F5 without Alt is not the hotkey.
    nextPress();
    probe.press(xkey::leftSuper);
    probe.tap(xkey::f5);
    probe.release(xkey::leftSuper);
    const auto keys = probe.settle();
    EXPECT_NE(std::find(keys.begin(), keys.end(), Key{true, xkey::f5}), keys.end());
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(X11HotkeyTest, ModifierOnlyHotkeyFiresDownAndUpAndStillReachesTheWindow)
{
    start(kDefaultHotkey); // right Ctrl, hold
    probe.press(xkey::rightCtrl);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(manager->tap().currentFlags(), kCtrl);
    probe.release(xkey::rightCtrl);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls, (QStringList{"down", "up"}));
    // Unlike the F5 chord, a modifier used as the hotkey is watched but not withheld: the window
    // gets both its press and its release.
    EXPECT_EQ(probe.settle(), (std::vector<Key>{{true, xkey::rightCtrl}, {false, xkey::rightCtrl}}));

    // Left Ctrl is another key: nothing happens.
    nextPress();
    // Left and right Ctrl share the kCtrl flag, so the tap has to tell them apart by key: X code
    // 37 here against 105 for the hotkey.
    probe.tap(xkey::leftCtrl);
    probe.settle();
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(X11HotkeyTest, ModifierHotkeyUsedInAShortcutIsAnAccidentalStart)
{
    start(kDefaultHotkey);
    // The press already reports "down", before anyone can know that C will follow. The shortcut
    // then turns the expected "up" into "accidental", and there is no third call.
    probe.press(xkey::rightCtrl);
    probe.tap(xkey::c);
    probe.release(xkey::rightCtrl);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls, (QStringList{"down", "accidental"}));
    const auto keys = probe.settle();
    EXPECT_NE(std::find(keys.begin(), keys.end(), Key{true, xkey::c}), keys.end()) << "Ctrl+C reaches the window";
}

TEST_F(X11HotkeyTest, EscIsTakenOnlyWhileCancellationIsEnabled)
{
    start({96, 0});
    probe.tap(xkey::esc);
    // With cancellation off, Esc belongs to the application, press and release alike.
    EXPECT_EQ(probe.settle(), (std::vector<Key>{{true, xkey::esc}, {false, xkey::esc}}));
    EXPECT_TRUE(calls.isEmpty());

    manager->setCancellationEnabled(true);
    configure();
    // Shift is held to show that Esc cancels with a modifier down too. The window then sees the
    // Shift pair and nothing of Esc between.
    probe.press(xkey::leftShift);
    probe.tap(xkey::esc);
    probe.release(xkey::leftShift);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls, (QStringList{"cancel"}));
    EXPECT_EQ(probe.settle(), (std::vector<Key>{{true, xkey::leftShift}, {false, xkey::leftShift}}));

    manager->setCancellationEnabled(false);
    configure();
    // Once cancellation is off again the window must get Esc back, and the call count stays at 1.
    probe.tap(xkey::esc);
    EXPECT_EQ(probe.settle(), (std::vector<Key>{{true, xkey::esc}, {false, xkey::esc}}));
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(X11HotkeyTest, PasteAgainChordPassesWhenNothingIsCached)
{
    start(kDefaultHotkey);
    // Types Ctrl+Shift+V and returns what the window received. The modifiers are released before
    // settle() types its marker, so the marker arrives as a plain key.
    auto chord = [&] {
        probe.press(xkey::leftCtrl);
        probe.press(xkey::leftShift);
        probe.tap(xkey::v);
        probe.release(xkey::leftShift);
        probe.release(xkey::leftCtrl);
        return probe.settle();
    };
    auto hasV = [](const std::vector<Key> &keys) {
        return std::find(keys.begin(), keys.end(), Key{true, xkey::v}) != keys.end();
    };
    EXPECT_TRUE(hasV(chord())) << "nothing cached: the application gets Ctrl+Shift+V";
    EXPECT_TRUE(calls.isEmpty());

    // No configure() follows: the answer of canPasteFromCache has to count for the very next
    // chord, without a new key setup.
    pasteAllowed = true;
    EXPECT_FALSE(hasV(chord()));
    EXPECT_EQ(calls, (QStringList{"paste"}));
}

TEST_F(X11HotkeyTest, BrokenConnectionIsRebuiltByTheWatchdog)
{
    start({96, 0});
    x11->breakConnectionForTesting();
    // The loss has to be noticed before the clock moves, otherwise the watchdog could find the tap
    // still healthy and do nothing.
    ASSERT_TRUE(probe.waitFor([&] { return x11->health() == TapHealth::invalid; }));
    // The watchdog runs on virtual time, so this step is what lets it act.
    clock.advance(1s);
    ASSERT_TRUE(probe.waitFor([&] { return manager->isTapRunning() && x11->health() == TapHealth::enabled; }));
    // A rebuilt connection starts without the old setup, so F5 is pressed only after the tap is
    // configured anew.
    configure();
    probe.tap(xkey::f5);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls, (QStringList{"down", "up"}));
    EXPECT_TRUE(probe.settle().empty());
}

TEST_F(X11HotkeyTest, PasteChordFollowsTheKeyboardLayout)
{
    start(kDefaultHotkey);
    EXPECT_EQ(x11->pasteKeyCode(), kVKeyCode);
    // The layout belongs to the whole X server, not to this process. Restoring it in a destructor
    // covers the early return of a failing ASSERT, so later tests find the US layout again.
    struct Layout {
        explicit Layout(const char *command) { EXPECT_EQ(std::system(command), 0); }
        ~Layout() { std::system("setxkbmap -layout us"); }
    } dvorak("setxkbmap -layout us -variant dvorak");
    // In Dvorak "v" sits where the US layout has ".".
    ASSERT_TRUE(probe.waitFor([&] { return x11->pasteKeyCode() == 47; }));
    // The new paste key code alone is not enough; the tap must also have finished its setup for
    // that key.
    ASSERT_TRUE(x11->waitUntilConfigured(5s));
    pasteAllowed = true;
    // The same key in X numbering: 60 here, 47 in pasteKeyCode().
    constexpr std::uint8_t period = 60;
    probe.press(xkey::leftCtrl);
    probe.press(xkey::leftShift);
    probe.tap(period);
    probe.release(xkey::leftShift);
    probe.release(xkey::leftCtrl);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls, (QStringList{"paste"}));
    const auto keys = probe.settle();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), Key{true, period}), keys.end());
}

TEST(X11KeyboardGrabProbeTest, NamesTheActiveApplicationWhileAnotherClientGrabsTheKeyboard)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    X11KeyboardGrabProbe probe;
    // Without a grab the result is an empty optional.
    EXPECT_FALSE(probe.grabOwner());
    {
        KeyboardGrabber prompt(QStringLiteral("Разблокировать хранилище"));
        ASSERT_TRUE(prompt.grab());
        EXPECT_TRUE(probe.keyboardGrabbedElsewhere());
        EXPECT_EQ(probe.grabOwner(), std::optional<QString>(QStringLiteral("Разблокировать хранилище")));
        prompt.release();
        EXPECT_FALSE(probe.grabOwner());
        // Grabbed again and deliberately not released, so that leaving the scope has to end it.
        ASSERT_TRUE(prompt.grab());
    }
    // The grab ends with its client.
    QElapsedTimer waited;
    waited.start();
    // The server handles the end of a client in its own time, so the state is polled for up to 10
    // s instead of being checked once.
    while (probe.keyboardGrabbedElsewhere() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(probe.grabOwner());
}

TEST(X11KeyboardGrabProbeTest, KeysTypedWhileItProbesReachTheFocusedWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    XTestProbe window;
    ASSERT_TRUE(window.ok());
    X11KeyboardGrabProbe probe;
    std::atomic<bool> done{false};
    std::atomic<int> probes{0}, grabbed{0};
    // Probes without a pause while the main thread types. Up to the join only EXPECT checks may be
    // used: an early return would destroy a joinable std::thread, which terminates the program.
    std::thread prober([&] {
        while (!done) {
            // The bool adds 0 or 1, so grabbed counts the probes that reported a foreign grab.
            grabbed += probe.keyboardGrabbedElsewhere();
            ++probes;
        }
    });
    constexpr int kTaps = 60;
    std::vector<XTestProbe::Key> keys;
    std::vector<std::uint8_t> focusOuts;
    // The window manager may still move the focus after an earlier test's window went away;
    // such a round says nothing about the probe and is typed again.
    for (int round = 0; round < 3; ++round) {
        // Empties both records, so that a repeated round is judged on its own keys and focus
        // events.
        window.settle();
        window.takeFocusOutModes();
        for (int i = 0; i < kTaps; ++i) {
            window.tap(xkey::c);
            // The predicate is never true, so this is a 2 ms pause that keeps both event loops
            // running.
            window.waitFor([] { return false; }, 2); // room for the prober's requests between keys
        }
        keys = window.settle();
        focusOuts = window.takeFocusOutModes();
        // A focus-out in normal mode is a real change of focus, and the round is typed again. One
        // caused by a grab carries another mode, so it does not lead to a repeat and fails the
        // last check instead.
        if (std::count(focusOuts.begin(), focusOuts.end(), XCB_NOTIFY_MODE_NORMAL) == 0)
            break;
    }
    done = true;
    prober.join();
    // More probes than taps shows that the two really overlapped; otherwise the counts below would
    // prove little.
    EXPECT_GT(probes.load(), kTaps);
    EXPECT_EQ(grabbed.load(), 0);
    // Each tap is a press and a release, so 60 taps must give 120 events.
    EXPECT_EQ(keys.size(), std::size_t(2 * kTaps)) << "keys typed during a probe went to the probe";
    EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](const XTestProbe::Key &key) { return key.code == xkey::c; }));
    EXPECT_TRUE(focusOuts.empty()) << "the probe's grab took the focus from the window " << focusOuts.size() << " times";
}

TEST(X11KeyboardGrabProbeNames, TheWindowIsNamedByItsFirstNonEmptyProperty)
{
    // 45 UTF-16 units come before the first emoji, so each surrogate pair starts at an odd index.
    // A cut after 80 units would keep only the first half of the pair at 79 and 80, hence 79 units
    // are expected.
    const QString longName = QStringLiteral("Окно ") + QString(40, QChar(0x263A)) + QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    struct Case {
        // The properties are listed in order of preference. A name of blanks counts as empty, and
        // blanks around a name are trimmed. wmClass holds two zero-terminated strings, of which
        // the second is used, so it needs explicit lengths, and one with a single string gives no
        // name.
        QByteArray netWmName, wmName, wmClass;
        QString expected;
    } cases[] = {
        {"Разблокировать хранилище", "Unlock", QByteArray("keepassxc\0KeePassXC\0", 20), QStringLiteral("Разблокировать хранилище")},
        {"  ", " xterm ", QByteArray("xterm\0XTerm\0", 12), QStringLiteral("xterm")},
        {"", "", QByteArray("pinentry\0Pinentry\0", 18), QStringLiteral("Pinentry")},
        {"", "", QByteArray("lonely", 6), QString()},
        {"", "", {}, QString()},
        // 80 units at most, and a pair that would be cut in half goes whole.
        {longName.toUtf8(), "", {}, longName.left(79)},
    };
    for (const Case &c : cases) {
        const QString name = X11KeyboardGrabProbe::nameOfWindow(c.netWmName, c.wmName, c.wmClass);
        EXPECT_EQ(name, c.expected) << c.netWmName.constData() << " / " << c.wmName.constData();
    }
}
