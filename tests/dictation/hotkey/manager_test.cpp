// The hotkey manager over a fake tap on the virtual clock: main-thread delivery, the paste
// question, the watchdog, tap recovery and its throttling, resume, start retries.
#include "fakehotkeytap.h"
#include "hotkeymanager.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace vesko;
using namespace vesko::hotkey;
using vesko::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh manager over a fake tap. Events are sent into the tap, the results are
// read from the calls list, and time moves only when a test advances the clock.
class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto tap = std::make_unique<FakeHotkeyTap>();
        // The pointer is taken before the tap moves into the manager. From then on the manager
        // owns the tap, so fake is valid for as long as the manager lives.
        fake = tap.get();
        manager = std::make_unique<HotkeyManager>(std::move(tap), clock);
        // Builds a callback that logs its name with + or - for isHotkeyActive() at the moment it
        // runs. "down+" thus proves that the flag was already set when the callback was called,
        // and "up-" that it was already cleared. The callback keeps its own copy of the name
        // pointer, so it can outlive SetUp.
        auto record = [this](const char *name) {
            return [this, name] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                calls.push_back(QString::fromLatin1(name) + (manager->isHotkeyActive() ? "+" : "-"));
            };
        };
        manager->onKeyDown = record("down");
        manager->onVoiceEdit = record("voice");
        manager->onKeyUp = record("up");
        manager->onCancel = record("cancel");
        manager->onAccidentalStart = record("accidental");
        manager->onInterrupted = record("interrupted");
        manager->onPasteFromCache = record("paste");
    }

    void start()
    {
        manager->startEventTap();
        ASSERT_TRUE(manager->isTapRunning());
    }

    // Runs the callbacks the manager has posted to the main thread. Until then they wait in the
    // event queue and calls does not change.
    void drain() { QCoreApplication::processEvents(); }

    // Declared before the manager, so it is destroyed after the manager that holds a reference to
    // it.
    VirtualClock clock;
    FakeHotkeyTap *fake = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    QStringList calls;
};

constexpr std::uint16_t kRightCtrl = 54;
constexpr std::uint16_t kManagerF5 = 96;

} // namespace

TEST_F(HotkeyManagerTest, CallbacksRunQueuedOnTheMainThreadAfterTheActiveFlag)
{
    start();
    fake->pressModifier(kRightCtrl);
    EXPECT_TRUE(calls.isEmpty()) << "callbacks are posted, never called from inside the tap";
    drain();
    fake->releaseModifier(kRightCtrl);
    clock.advance(100ms);
    fake->pressModifier(kRightCtrl);
    fake->releaseModifier(kRightCtrl);
    // Three callbacks are waiting here: the first release and the whole second press. Their flags
    // still come out as -, + and -, because the flag changes together with each posted callback.
    // Had the tap set it directly, all three would read the last state.
    drain();
    EXPECT_EQ(calls, (QStringList{"down+", "up-", "down+", "up-"}));
    EXPECT_FALSE(manager->isHotkeyActive());
}

TEST_F(HotkeyManagerTest, EventsFromTheTapThreadKeepTheirOrder)
{
    start();
    manager->setTarget({kManagerF5, 0});
    manager->setMode(RecordingMode::toggle);
    // The main thread sits in join() while this thread sends, so all the callbacks are queued
    // before the first one runs. In toggle mode the ten presses alternate between start and stop
    // and the key-ups add nothing, which gives ten calls with "down+" at the even places.
    std::thread tapThread([&] {
        for (int i = 0; i < 10; ++i) {
            clock.advance(100ms);
            fake->keyDown(kManagerF5);
            fake->keyUp(kManagerF5);
        }
    });
    tapThread.join();
    drain();
    ASSERT_EQ(calls.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(calls[i], i % 2 ? "up-" : "down+");
}

TEST_F(HotkeyManagerTest, ConfigurationReachesTheTap)
{
    // The tap has not been started here: the configuration is handed over at once and does not
    // wait for the start.
    manager->setTarget({kManagerF5, kAlt});
    manager->setCancellationEnabled(true);
    EXPECT_EQ(fake->configuration(), (TapConfiguration{kManagerF5, kAlt, true}));
    manager->setCancellationEnabled(false);
    EXPECT_FALSE(fake->configuration().cancellationEnabled);
}

TEST_F(HotkeyManagerTest, PasteChordFollowsTheAnswerAndTheLayoutKey)
{
    start();
    bool allowed = false;
    int asked = 0;
    manager->canPasteFromCache = [&] {
        ++asked;
        return allowed;
    };
    EXPECT_FALSE(fake->keyDown(kVKeyCode, kCtrl | kShift));
    allowed = true;
    // A result of true means that the key is swallowed and does not reach the application. With
    // the same keys and the answer false, the line above lets it through.
    EXPECT_TRUE(fake->keyDown(kVKeyCode, kCtrl | kShift));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fake->keyDown(kVKeyCode, kCtrl | kShift | kAlt)) << "Ctrl+Shift+Alt+V is never the chord";
    EXPECT_FALSE(fake->keyDown(kVKeyCode, kCtrl));
    // The count stays at 2, so neither Ctrl+Shift+Alt+V nor Ctrl+V led to a question: the
    // modifiers are compared before canPasteFromCache is called.
    EXPECT_EQ(asked, 2);
    // The chord follows the key that types "v" in the layout.
    fake->setPasteKeyCode(7);
    EXPECT_FALSE(fake->keyDown(kVKeyCode, kCtrl | kShift));
    EXPECT_TRUE(fake->keyDown(7, kCtrl | kShift));
    // While a hotkey is being chosen the chord passes to the application although the answer would
    // be yes. The two logged pastes are the two swallowed presses above, with "-" because no
    // dictation is active.
    manager->setConfiguring(true);
    EXPECT_FALSE(fake->keyDown(7, kCtrl | kShift));
    drain();
    EXPECT_EQ(calls, (QStringList{"paste-", "paste-"}));
}

TEST_F(HotkeyManagerTest, PasteQuestionFromTheTapThread)
{
    start();
    manager->canPasteFromCache = [] { return true; };
    // The main thread answers while it runs its loop.
    bool swallowed = false;
    std::atomic<bool> done{false};
    std::thread tapThread([&] {
        swallowed = fake->keyDown(kVKeyCode, kCtrl | kShift);
        done = true;
    });
    // The tap thread waits for an answer that the main thread gives from its event loop, so the
    // loop has to run before join(). Joining first would leave the question without an answer.
    EXPECT_TRUE(test::spinUntil([&] { return done.load(); }));
    tapThread.join();
    EXPECT_TRUE(swallowed);

    // A busy main thread: the chord is left to the application.
    manager->setPasteAnswerTimeout(20ms);
    // With the main thread in join(), the 20 ms run out and the key goes to the application. The
    // drain that follows adds no second paste: a question that ran out of time does not paste
    // later.
    std::thread busy([&] { swallowed = fake->keyDown(kVKeyCode, kCtrl | kShift); });
    busy.join(); // the main thread never runs its loop meanwhile
    EXPECT_FALSE(swallowed);
    drain();
    EXPECT_EQ(calls, (QStringList{"paste-"}));
}

TEST_F(HotkeyManagerTest, EscCancelsOnlyWhileEnabled)
{
    start();
    EXPECT_FALSE(fake->keyDown(kEscKeyCode));
    manager->setCancellationEnabled(true);
    // Esc cancels with Shift held as well, and is swallowed when it does. Before cancellation was
    // enabled the same key passed through.
    EXPECT_TRUE(fake->keyDown(kEscKeyCode, kShift));
    drain();
    EXPECT_EQ(calls, (QStringList{"cancel-"}));
}

TEST_F(HotkeyManagerTest, AccidentalStartClearsTheActiveFlag)
{
    start();
    fake->pressModifier(kRightCtrl);
    clock.advance(300ms);
    // Another key pressed 300 ms into the hold shows that Ctrl was meant for a key combination.
    // That key goes on to the application and the start is taken back as accidental, not ended
    // with "up".
    EXPECT_FALSE(fake->keyDown(8, kCtrl));
    drain();
    EXPECT_EQ(calls, (QStringList{"down+", "accidental-"}));
}

TEST_F(HotkeyManagerTest, WatchdogRecoversAMissedReleaseInHoldMode)
{
    start();
    fake->pressModifier(kRightCtrl);
    drain();
    // The watchdog ticks once a second and compares the held hotkey with the real state of the
    // key. While the key is down a tick changes nothing.
    clock.advance(1s);
    EXPECT_EQ(calls, (QStringList{"down+"})) << "still held";
    fake->setKeyDown(kRightCtrl, false); // the release never arrived
    clock.advance(1s);
    EXPECT_EQ(calls, (QStringList{"down+", "up-"}));
    // Three more ticks add nothing: the recovered release cleared the press, so it is reported
    // once.
    clock.advance(3s);
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(HotkeyManagerTest, WatchdogLeavesEverythingAloneWhileConfiguring)
{
    start();
    manager->setTarget({kManagerF5, 0});
    fake->keyDown(kManagerF5);
    drain();
    fake->setKeyDown(kManagerF5, false);
    fake->setHealth(TapHealth::disabled);
    manager->setConfiguring(true);
    // Two things are wrong at once, a release that did not arrive and a disabled tap, and three
    // ticks touch neither. The first tick after configuring deals with the tap, and the press ends
    // as "interrupted", not "up".
    clock.advance(3s);
    EXPECT_EQ(calls, (QStringList{"down+"}));
    EXPECT_EQ(fake->enableCount(), 0);
    manager->setConfiguring(false);
    clock.advance(1s);
    EXPECT_EQ(fake->enableCount(), 1);
    EXPECT_EQ(calls, (QStringList{"down+", "interrupted-"}));
}

TEST_F(HotkeyManagerTest, DisabledTapDuringAHoldIsInterruptedAndReEnabled)
{
    start();
    fake->pressModifier(kRightCtrl);
    fake->setHealth(TapHealth::disabled);
    // The event itself starts the recovery; the clock does not move in this test, so no watchdog
    // tick is involved.
    EXPECT_FALSE(fake->send({EventType::tapDisabledByTimeout}));
    drain();
    EXPECT_EQ(calls, (QStringList{"down+", "interrupted-"}));
    EXPECT_EQ(fake->enableCount(), 1);
    EXPECT_EQ(fake->health(), TapHealth::enabled);
    EXPECT_FALSE(manager->stateSnapshot().callbackActive);
}

TEST_F(HotkeyManagerTest, RecoveriesAreThrottledAndAWakeIsNot)
{
    start();
    // Sends at 0, 1, 2 and 3 s are recovered at once, and the loop ends at 4 s. The next recovery
    // is allowed 10 s after the fourth, at 13 s: the 8 s below reach 12 s with the count still at
    // 4, and one more second brings the fifth.
    for (int i = 0; i < 4; ++i) {
        fake->setHealth(TapHealth::disabled);
        fake->send({EventType::tapDisabledByUserInput});
        clock.advance(1s);
    }
    EXPECT_EQ(fake->enableCount(), 4);
    // The fifth comes 10 s after the fourth, however often the watchdog asks.
    fake->pressModifier(kRightCtrl);
    drain();
    fake->setHealth(TapHealth::disabled);
    fake->send({EventType::tapDisabledByTimeout});
    drain();
    EXPECT_EQ(calls, (QStringList{"down+", "interrupted-"})) << "the press is cleared at once";
    clock.advance(8s);
    EXPECT_EQ(fake->enableCount(), 4);
    clock.advance(1s);
    EXPECT_EQ(fake->enableCount(), 5);

    // Uses up the allowance again with no time passing. The count is read afterwards, because what
    // matters is that handleWake() adds one recovery in spite of the throttle.
    for (int i = 0; i < 4; ++i) {
        fake->setHealth(TapHealth::disabled);
        fake->send({EventType::tapDisabledByTimeout});
    }
    const int before = fake->enableCount();
    fake->setHealth(TapHealth::disabled);
    manager->handleWake();
    EXPECT_EQ(fake->enableCount(), before + 1);
}

TEST_F(HotkeyManagerTest, InvalidTapIsRebuilt)
{
    start();
    fake->setHealth(TapHealth::invalid);
    // An invalid tap cannot be switched on again, so the tick stops it and starts it anew: one
    // stop, and two starts counting the one in start().
    clock.advance(1s);
    drain();
    EXPECT_EQ(fake->stopCount(), 1);
    EXPECT_EQ(fake->startCount(), 2);
    EXPECT_TRUE(fake->running());
    EXPECT_TRUE(manager->isTapRunning());
}

TEST_F(HotkeyManagerTest, FailedStartsRetryFastThenSlowly)
{
    fake->setStartSucceeds(false);
    manager->startEventTap();
    EXPECT_FALSE(manager->isTapRunning());
    // The call above is the first start, and each 1.5 s step brings one fast retry, which makes
    // five. After that the pause is 30 s: nothing at 29 s, the sixth at 30 s.
    for (int i = 0; i < 4; ++i)
        clock.advance(1500ms);
    EXPECT_EQ(fake->startCount(), 5);
    clock.advance(29s);
    EXPECT_EQ(fake->startCount(), 5) << "from the fifth failure on, every 30 s";
    clock.advance(1s);
    EXPECT_EQ(fake->startCount(), 6);
    fake->setStartSucceeds(true);
    clock.advance(30s);
    EXPECT_EQ(fake->startCount(), 7);
    EXPECT_TRUE(manager->isTapRunning());
    // The success ended the retries, so a full minute brings no further start.
    clock.advance(60s);
    EXPECT_EQ(fake->startCount(), 7);
}

TEST_F(HotkeyManagerTest, RecordingActiveAndReset)
{
    start();
    manager->setTarget({kManagerF5, 0});
    manager->setMode(RecordingMode::toggle);
    // Marks a dictation begun by something other than the hotkey as active. In toggle mode the
    // next press therefore stops it, and "up-" is logged without a "down" before it.
    manager->setRecordingActive(true);
    EXPECT_TRUE(manager->isHotkeyActive());
    EXPECT_TRUE(fake->keyDown(kManagerF5));
    drain();
    EXPECT_EQ(calls, (QStringList{"up-"})) << "the next press stops a dictation started elsewhere";

    manager->setMode(RecordingMode::holdToTalk);
    manager->setRecordingActive(true);
    // In hold mode the same call does not mark the hotkey active: what counts there is a held key,
    // and there is no press to release.
    EXPECT_FALSE(manager->isHotkeyActive());

    fake->keyUp(kManagerF5);
    clock.advance(100ms);
    fake->keyDown(kManagerF5);
    drain();
    EXPECT_TRUE(manager->isHotkeyActive());
    manager->resetPressState();
    EXPECT_TRUE(manager->isHotkeyActive()) << "cleared by a posted block";
    drain();
    EXPECT_FALSE(manager->isHotkeyActive());
    // The reset clears the press but remembers that the key-down was swallowed. Its key-up is
    // swallowed too, so the application does not get half a key press, and no "up" is logged for
    // it.
    EXPECT_TRUE(fake->keyUp(kManagerF5)) << "the key-up of the held key is still swallowed";
    drain();
    EXPECT_EQ(calls, (QStringList{"up-", "down+"}));
}

TEST(HotkeyManagerAvailability, SessionWithoutGlobalKeys)
{
    // No tap is started here, so no retry timer may be left on the clock either.
    VirtualClock clock;
    HotkeyManager manager(std::make_unique<UnavailableHotkeyTap>(HotkeyUnavailability::waylandWithoutShortcutPortal), clock);
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.unavailability(), HotkeyUnavailability::waylandWithoutShortcutPortal);
    EXPECT_FALSE(manager.unavailableNotice().isEmpty());
    manager.startEventTap();
    EXPECT_FALSE(manager.isTapRunning());
    EXPECT_EQ(clock.pendingTimers(), 0u) << "nothing to retry in such a session";
}

TEST_F(HotkeyManagerTest, ASecureInputOwnerIsPublishedForChordsOnlyAndGoesWithItsGrab)
{
    start();
    fake->setSecureInputOwner(QStringLiteral("KeePassXC"));

    // A single modifier key is exempt: nothing is probed, nothing shown.
    clock.advance(1s);
    // Two hundred milliseconds of event loop at most give an answer from a worker the chance to
    // arrive, so the zero below is not just a matter of looking too early.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fake->secureInputProbes(), 0);
    EXPECT_FALSE(manager->secureInputApp());

    // The probe answers on a worker; its answer arrives through the event loop.
    struct Step {
        // owner is what the fake reports and published is what the manager should then show. The
        // steps run on one manager, so they also cover one name replacing another and the name
        // being cleared.
        std::optional<QString> owner;
        std::optional<QString> published;
    };
    manager->setTarget({kManagerF5, 0x100000});
    const std::vector<Step> steps{{QStringLiteral("KeePassXC"), QStringLiteral("KeePassXC")},
                                  {QStringLiteral("другое приложение"), QStringLiteral("другое приложение")},
                                  {std::nullopt, std::nullopt}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.owner.value_or(QStringLiteral("(none)")).toStdString());
        fake->setSecureInputOwner(step.owner);
        const int before = fake->secureInputProbes();
        clock.advance(1s);
        // The higher probe count shows that the probe belongs to this step, and the second
        // condition waits for its answer to be taken over, which happens later in the event loop.
        ASSERT_TRUE(spinUntil([&] { return fake->secureInputProbes() > before && manager->secureInputApp() == step.published; },
                              10s))
            << manager->secureInputAppText().toStdString();
    }

    // Back to a single modifier: the notice goes at the next tick.
    fake->setSecureInputOwner(QStringLiteral("KeePassXC"));
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return manager->secureInputApp().has_value(); }, 10s));
    // The fake still reports an owner, so it is the change to a lone modifier that takes the
    // notice away.
    manager->setTarget({kRightCtrl, 0x100000});
    clock.advance(1s);
    EXPECT_TRUE(spinUntil([&] { return !manager->secureInputApp(); }, 10s));
}
