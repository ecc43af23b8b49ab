// The overlay manager's state machine on the virtual clock, over the in-memory window layer.
#include <overlay/fakeoverlaywindowing.h>
#include "virtualclock.h"
#include <controls/screenreadernotice.h>
#include <overlay/overlaymanager.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::overlay;
using Mode = OverlayState::Mode;
using Kind = OverlayState::NotificationKind;
using Payload = OverlayState::NotificationPayload;

namespace {

// Compared for exact equality with the input hint the manager sets. The hint table below therefore
// treats a different wording the same as no silence hint at all.
const QString kSilence = QStringLiteral("Не слышу — проверь микрофон");

// Stands in for the application that the manager asks before it offers the idle pill. The fields
// are public so that a test can flip an answer between two calls, and the manager gets no signal
// when one changes. A bottom of -1 means the panel has not been repositioned yet.
struct FakeApp : OverlayAppHooks {
    bool busy = false;
    bool momentVisible = false;
    int momentRepositions = 0;
    double momentBottom = -1;
    bool isDictationBusy() const override { return busy; }
    bool isMomentPanelVisible() const override { return momentVisible; }
    void repositionMoment(const ScreenArea &, double bottom) override
    {
        ++momentRepositions;
        momentBottom = bottom;
    }
};

// Each test gets a manager that has already been set up, so an idle pill exists before the first
// line of its body. The declaration order of the members matters: the manager is built from the
// clock and the window layer, so it comes after them and is destroyed first, while both still
// exist.
class OverlayManagerTest : public ::testing::Test {
protected:
    OverlayManagerTest()
        : windowing(std::make_shared<FakeOverlayWindowing>())
        , app(std::make_shared<FakeApp>())
        , manager(clock, windowing)
    {
        manager.setup(app);
    }

    // Moves virtual time, then drains the Qt event queue once, so work that a timer posted is also
    // done before the next check. The queue runs after the whole jump, not between timers inside
    // it; a test that cares about an intermediate moment has to advance in smaller pieces.
    void advance(double s)
    {
        clock.advance(vesko::seconds(s));
        QCoreApplication::processEvents();
    }
    // Stamped with the virtual wall clock, not the system one, so creation times can be compared
    // exactly with the clock later in a test.
    Payload payload(Kind kind, double duration, const QString &text = QStringLiteral("Сообщение"))
    {
        return Payload::make(text, kind, duration, clock.wallNow());
    }
    OverlayState &state() { return manager.state(); }

    VirtualClock clock;
    std::shared_ptr<FakeOverlayWindowing> windowing;
    std::shared_ptr<FakeApp> app;
    OverlayManager manager;
};

// The hint is decided on the raw reading and not on the smoothed one. At 4.05 s the raw 0.2 gives
// a smoothed level of about 0.076 and no hint; at 4.1 s the raw 0.1 gives about 0.083, which is
// higher, and yet the hint appears. Likewise the raw 0.31 clears it while the smoothed level is
// only about 0.19.
TEST_F(OverlayManagerTest, LevelSmoothingAndTheSilenceHint)
{
    manager.showRecording();
    struct Step {
        double at;   // seconds since the recording capsule appeared
        float level; // raw reading
        bool hint;   // "Не слышу" shown afterwards
    };
    // Quiet before 4 s shows nothing; 0.2 after 4 s is not quiet enough; 0.1 is; a reading
    // above 0.3 clears it and it never returns in this recording.
    const Step steps[] = {
        {1.0, 0.0f, false}, {3.9, 0.1f, false}, {4.05, 0.2f, false}, {4.1, 0.1f, true},
        {4.2, 0.29f, true}, {4.3, 0.31f, false}, {6.0, 0.0f, false}, {12.0, 0.05f, false},
    };
    double now = 0;
    float smoothed = 0;
    for (const auto &step : steps) {
        // The table holds absolute times, so only the difference from the previous step is
        // advanced.
        advance(step.at - now);
        now = step.at;
        manager.updateAudioLevel(step.level);
        // The new reading weighs 0.28 and the history 0.72, starting from zero: 0.1 after silence
        // gives 0.028, and a following 0.2 gives 0.056 + 0.02016 = 0.07616.
        smoothed = step.level * 0.28f + smoothed * 0.72f;
        EXPECT_FLOAT_EQ(state().audioLevel(), smoothed) << "at " << step.at;
        EXPECT_EQ(state().inputHint() == kSilence, step.hint) << "at " << step.at;
    }
    // Set by the 0.31 reading and still true after the quiet ones at 6 s and 12 s, which is why
    // the hint stays away for them.
    EXPECT_TRUE(manager.heardVoice());
}

TEST_F(OverlayManagerTest, OtherHintsAreKeptAndReadingsOutsideRecordingChangeNothing)
{
    manager.showRecording();
    state().setInputHint(QStringLiteral("Микрофон USB"));
    // Past the 4 s threshold, so the quiet reading that follows would bring up the silence hint if
    // the field were not already taken by another one.
    advance(5);
    manager.updateAudioLevel(0.01f);
    EXPECT_EQ(state().inputHint(), QStringLiteral("Микрофон USB"));
    manager.updateAudioLevel(0.9f);
    EXPECT_EQ(state().inputHint(), QStringLiteral("Микрофон USB")); // only the silence hint is cleared

    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // two lambdas have different types and the braced list has no common element type to loop
    // over.
    for (auto enter : {+[](OverlayManager &m) { m.showPreparing(QStringLiteral("Переподключаю микрофон")); },
                       +[](OverlayManager &m) { m.showProcessing(); }}) {
        enter(manager);
        const float before = state().audioLevel();
        const auto hint = state().inputHint();
        // One loud and one quiet reading, so neither a rise nor a decay of the level would go
        // unnoticed. The level is compared exactly because it must not be written at all here.
        manager.updateAudioLevel(0.8f);
        manager.updateAudioLevel(0.0f);
        EXPECT_EQ(state().audioLevel(), before);
        EXPECT_EQ(state().inputHint(), hint);
    }
}

TEST_F(OverlayManagerTest, PreparingCapsuleOnlyAfterAQuarterSecond)
{
    // Audio within 0.25 s: the preparing capsule never appears.
    std::vector<Mode> modes;
    QObject::connect(&state(), &OverlayState::modeChanged, [&] { modes.push_back(state().mode()); });
    manager.beginPreparing();
    EXPECT_TRUE(manager.preparationPending());
    advance(0.24);
    EXPECT_FALSE(manager.hasPanel());
    // Comes 0.01 s before the preparation is due. The full second that follows carries the clock
    // past that moment, so a timer left armed would have switched the mode.
    manager.showRecording();
    advance(1);
    // Counted before the second half of the test, because the listener stays connected and the
    // slow microphone below does enter the preparing mode.
    EXPECT_EQ(std::count(modes.begin(), modes.end(), Mode::Preparing), 0);
    EXPECT_EQ(state().mode(), Mode::Recording);
    EXPECT_FALSE(windowing->idle());

    // A slow microphone: preparing after 0.25 s, click-through, with the default hint.
    manager.hide();
    advance(1);
    // A leftover text is planted so that the default hint checked below can only come from the new
    // preparation.
    state().setPreparationHint(QStringLiteral("старый"));
    manager.beginPreparing();
    // The limit is inclusive: at 0.24 s nothing is shown, at exactly 0.25 s the capsule is there.
    advance(0.25);
    EXPECT_FALSE(manager.preparationPending());
    EXPECT_EQ(state().mode(), Mode::Preparing);
    EXPECT_EQ(state().preparationHint(), QStringLiteral("Подключаю микрофон"));
    ASSERT_TRUE(windowing->capsule());
    EXPECT_EQ(windowing->capsule()->inputShape(), InputShape::nothing());
    EXPECT_FALSE(windowing->idle());
}

// The entries run one after another on the same manager, so each preparation starts from whatever
// the previous entry left. Half a second is twice the preparation delay, enough for a surviving
// timer to change the mode. For the explicit preparing entry the mode would look the same either
// way, so there the pending flag carries the check.
TEST_F(OverlayManagerTest, EveryCapsuleStateCancelsThePreparation)
{
    for (auto enter : {+[](OverlayManager &m) { m.showRecording(); }, +[](OverlayManager &m) { m.showProcessing(); },
                       +[](OverlayManager &m) { m.hide(); },
                       +[](OverlayManager &m) { m.showPreparing(QStringLiteral("Подключаю микрофон Mac")); }}) {
        manager.beginPreparing();
        enter(manager);
        EXPECT_FALSE(manager.preparationPending());
        const auto mode = state().mode();
        advance(0.5);
        EXPECT_EQ(state().mode(), mode);
    }
    manager.beginPreparing();
    manager.postNotification(payload(Kind::Information, 5));
    advance(0.5);
    EXPECT_EQ(state().mode(), Mode::Notification);
}

TEST_F(OverlayManagerTest, TimersKeepRunningAcrossRepeatedEntries)
{
    manager.showRecording();
    const auto started = state().recordingStartedAt();
    ASSERT_TRUE(started);
    manager.updateAudioLevel(0.5f);
    // Time has to pass before the second entry; otherwise a start time that was wrongly taken anew
    // would equal the old one. The three seconds between the two processing entries serve the same
    // purpose.
    advance(2);
    manager.showPreparing(QStringLiteral("Переподключаю микрофон"));
    manager.showRecording(); // a switch of microphone
    EXPECT_EQ(state().recordingStartedAt(), started);
    EXPECT_TRUE(manager.heardVoice());

    // Gives the deadline a value, so that the reset checked further down has something to clear.
    state().setRecordingDeadline(clock.wallNow().addSecs(300));
    manager.showProcessing();
    const auto processing = state().processingStartedAt();
    advance(3);
    manager.showProcessing();
    EXPECT_EQ(state().processingStartedAt(), processing);

    manager.setProcessingHint(QStringLiteral("Долго…"));
    EXPECT_EQ(state().processingHint(), QStringLiteral("Долго…"));

    // The reset after the fade clears everything of the dictation.
    manager.hideAfterProcessing();
    advance(OverlayManager::kFadeSeconds);
    EXPECT_FALSE(state().recordingStartedAt());
    EXPECT_FALSE(state().processingStartedAt());
    EXPECT_FALSE(state().recordingDeadline());
    EXPECT_FALSE(state().processingHint());
    // Recording is also the mode the state falls back to after a reset. The mode alone therefore
    // does not tell whether a capsule is on screen; the panel check does.
    EXPECT_EQ(state().mode(), Mode::Recording);

    // Outside processing the hint and the processing-only hide are ignored.
    manager.showRecording();
    manager.setProcessingHint(QStringLiteral("Долго…"));
    EXPECT_FALSE(state().processingHint());
    manager.hideAfterProcessing();
    EXPECT_TRUE(manager.hasPanel());
}

TEST_F(OverlayManagerTest, HideThenShowWithinTheFadeDoesNotReset)
{
    manager.showRecording();
    // A raw pointer to a panel the window layer holds. It may be dereferenced only until the fade
    // ends; after that the panel is gone.
    auto *first = windowing->capsule();
    const auto started = state().recordingStartedAt();
    manager.hide();
    EXPECT_FALSE(manager.hasPanel());
    EXPECT_TRUE(first->frozen());
    EXPECT_EQ(first->fadeSeconds(), OverlayManager::kFadeSeconds);
    EXPECT_EQ(first->inputShape(), InputShape::nothing());
    EXPECT_EQ(manager.fadingPanelCount(), 1u);

    advance(0.1);
    // The new capsule gets its own panel, as the old one is frozen and fading. When that fade
    // ends, its handler must notice the newer panel and leave out both the reset and the idle
    // pill, or a running recording would lose its start time.
    manager.showRecording();
    auto *second = windowing->capsule();
    EXPECT_NE(second, first);
    advance(0.1); // the old fade ends
    EXPECT_EQ(manager.fadingPanelCount(), 0u);
    EXPECT_EQ(windowing->panels().size(), 1u); // the old panel is gone, no idle pill came back
    EXPECT_EQ(windowing->capsule(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(state().recordingStartedAt(), started); // not reset
    EXPECT_EQ(state().mode(), Mode::Recording);
}

TEST_F(OverlayManagerTest, SecondHideDuringTheFadeResetsAtOnce)
{
    manager.showProcessing();
    auto *first = windowing->capsule();
    manager.hide();
    advance(0.05);
    manager.hide(); // no capsule panel now: reset and idle pill at once
    EXPECT_FALSE(state().processingStartedAt());
    ASSERT_TRUE(windowing->idle());
    EXPECT_TRUE(windowing->idle()->isVisible());
    // The second hide does not cut the first panel's fade short, so it is still listed. The search
    // compares addresses only, which stays valid after the panel has been destroyed.
    EXPECT_NE(std::find(windowing->panels().begin(), windowing->panels().end(), first), windowing->panels().end());
    advance(0.2);
    EXPECT_EQ(std::find(windowing->panels().begin(), windowing->panels().end(), first), windowing->panels().end());
    // An exact count, taken after the late fade end, shows that the end of the first fade did not
    // create a third pill beside the one already offered.
    EXPECT_EQ(windowing->idlePanelsCreated(), 2); // setup's, then the one after the first capsule
}

TEST_F(OverlayManagerTest, AScreenReaderHearsTheRecordingStartStopAndEveryNotice)
{
    using controls::ScreenReaderNotice;
    manager.showRecording();
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("Идёт запись"));
    // Said once per recording, not again at each level or hint.
    ScreenReaderNotice::say(QStringLiteral("-"));
    manager.showRecording();
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("-"));
    manager.showProcessing();
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("Запись закончена, распознаю"));
    ScreenReaderNotice::say(QStringLiteral("-"));
    manager.showProcessing();
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("-"));
    // A refusal is said with its title and why, spaces folded.
    auto refused = payload(Kind::MicrophoneIssue, 9, QStringLiteral("Микрофон не отвечает.\nВыбери другой"));
    refused.titleOverride = QStringLiteral("Запись не началась");
    manager.postNotification(refused);
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("Запись не началась. Микрофон не отвечает. Выбери другой"));
    manager.postNotification(payload(Kind::Information, 5, QStringLiteral("Перенесено в корзину")));
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("Vesko. Перенесено в корзину"));
}

// The order is part of the contract for listeners: the old expansion is dropped before the new
// payload arrives, and the mode changes last, so whoever reacts to the mode already finds the
// matching notification in the state.
TEST_F(OverlayManagerTest, PostingSequenceAndItsOrder)
{
    manager.showProcessing();
    manager.setProcessingHint(QStringLiteral("подсказка"));
    state().setNotificationExpanded(true);
    // Drains what the setup above has queued before the log is connected, so that the log holds
    // only the signals of the post itself.
    QCoreApplication::processEvents();

    std::vector<std::string> log;
    QObject::connect(&state(), &OverlayState::notificationExpandedChanged, [&] { log.push_back("expanded"); });
    QObject::connect(&state(), &OverlayState::notificationChanged, [&] { log.push_back("notification"); });
    QObject::connect(&state(), &OverlayState::processingHintChanged, [&] { log.push_back("processingHint"); });
    QObject::connect(&state(), &OverlayState::modeChanged, [&] { log.push_back("mode"); });
    const auto p = payload(Kind::MicrophoneIssue, 9);
    manager.postNotification(p);
    EXPECT_EQ(log, (std::vector<std::string>{"expanded", "notification", "processingHint", "mode"}));
    EXPECT_EQ(state().notification()->id, p.id);
    EXPECT_TRUE(manager.hideTimerActive());
    EXPECT_FALSE(windowing->idle());
}

// The first notification would end at 5 s; the second is posted at 3 s and ends at 8 s. The checks
// fall at 5.5 s, where only the first has expired, and at 8 s. What is shown is matched by id, so
// two payloads with the same text and kind still count as different.
TEST_F(OverlayManagerTest, ReplacedNotificationKeepsItsOwnTimer)
{
    const auto first = payload(Kind::Information, 5);
    manager.postNotification(first);
    advance(3);
    const auto second = payload(Kind::Information, 5);
    manager.postNotification(second);
    advance(2.5); // the first one's time has come: the second stays
    EXPECT_EQ(state().notification()->id, second.id);
    EXPECT_TRUE(manager.hasPanel());
    advance(2.5);
    EXPECT_FALSE(manager.hasPanel());
    advance(OverlayManager::kFadeSeconds);
    EXPECT_FALSE(state().notification());
    EXPECT_TRUE(windowing->idle());

    // A timer armed for an older payload finds another one shown and leaves it.
    const auto third = payload(Kind::Information, 30);
    manager.postNotification(third);
    // The older payload lasts 5 s and the shown one 30 s, so after 6 s only the stale timer can
    // have run out.
    manager.scheduleHide(first);
    advance(6);
    EXPECT_EQ(state().notification()->id, third.id);
    EXPECT_TRUE(manager.hasPanel());
}

// Expanding suspends the countdown and collapsing starts it over in full. Of the 10 s, 4 are used
// up before the card opens, yet after closing it stays for another 10 and not for the remaining 6.
TEST_F(OverlayManagerTest, DictionaryCardStopsAndRestartsTheTimer)
{
    auto p = payload(Kind::DictionarySuggestion, 10);
    p.dictionary = OverlayState::DictionaryDetails{{{QStringLiteral("вэско"), std::nullopt, QStringLiteral("Vesko")}}, {}, {}};
    manager.postNotification(p);
    EXPECT_EQ(windowing->capsule()->frame().height(), 130);
    const double bottom = windowing->capsule()->frame().bottom();

    advance(4);
    state().setNotificationExpanded(true);
    // The queue is drained before the checks, so that reactions to the expansion that were posted
    // rather than called directly have taken effect.
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.hideTimerActive());
    EXPECT_EQ(windowing->capsule()->frame().height(), 420);
    EXPECT_EQ(windowing->capsule()->frame().bottom(), bottom); // grows upward
    advance(60);
    EXPECT_TRUE(manager.hasPanel());

    state().setNotificationExpanded(false);
    QCoreApplication::processEvents();
    // Collapsing stamps the payload with the current time but keeps its id, so it remains the same
    // notification for a timer that compares ids.
    EXPECT_EQ(state().notification()->createdAt, clock.wallNow());
    EXPECT_EQ(state().notification()->id, p.id);
    EXPECT_EQ(windowing->capsule()->frame().height(), 130);
    advance(9.9);
    EXPECT_TRUE(manager.hasPanel());
    advance(0.1);
    EXPECT_FALSE(manager.hasPanel());
}

TEST_F(OverlayManagerTest, ExpandedMicrophoneIssueGrowsAndKeepsItsTimer)
{
    manager.postNotification(payload(Kind::MicrophoneIssue, 9));
    advance(2);
    state().setNotificationExpanded(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(windowing->capsule()->frame().height(), 230);
    EXPECT_TRUE(manager.hideTimerActive());
    // 2 s before the expansion and 7 s after it make up the original 9 s: unlike the dictionary
    // card, this kind neither pauses nor restarts its countdown.
    advance(7);
    EXPECT_FALSE(manager.hasPanel());

    // Other kinds keep the small panel when expanded.
    manager.postNotification(payload(Kind::Information, 9));
    state().setNotificationExpanded(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(windowing->capsule()->frame().height(), 130);
}

TEST_F(OverlayManagerTest, PointerPassThroughFollowsTheCapsule)
{
    manager.showRecording();
    auto *panel = windowing->capsule();
    const QRectF frame = panel->frame();
    EXPECT_TRUE(manager.pointerFollowing());
    // No known interactive frame: the whole panel takes clicks.
    EXPECT_EQ(panel->inputShape(), InputShape::everything());

    // Given in the panel's own coordinates, with 94 points free on either side of the 272-point
    // capsule in the 460-point panel. The click checks use screen coordinates, hence the frame's
    // top left corner added to each point.
    const QRectF capsule(94, 78, 272, 44);
    state().setInteractiveFrame(capsule);
    // Six points of slack on every side turn the left edge from 94 into 88, so a click at 89 is
    // taken and one at 87 passes through.
    EXPECT_EQ(panel->inputShape(), InputShape::only(capsule.adjusted(-6, -6, 6, 6)));
    EXPECT_FALSE(panel->takesClickAt(frame.topLeft() + QPointF(10, 10)));      // transparent corner
    EXPECT_TRUE(panel->takesClickAt(frame.topLeft() + QPointF(94 - 5, 100)));  // inside the slack
    EXPECT_FALSE(panel->takesClickAt(frame.topLeft() + QPointF(94 - 7, 100))); // outside it
    EXPECT_TRUE(panel->takesClickAt(frame.topLeft() + capsule.center()));

    // A notification without an action is click-through everywhere; with one, only the capsule.
    manager.postNotification(payload(Kind::Information, 5));
    EXPECT_FALSE(manager.pointerFollowing());
    EXPECT_FALSE(panel->takesClickAt(frame.topLeft() + capsule.center()));
    auto withUndo = payload(Kind::DictionaryCorrection, 5);
    // An empty callback is enough: the presence of an undo action makes the notification
    // clickable. The interactive frame set during the recording still applies, so the corner stays
    // transparent.
    withUndo.onUndo = [] {};
    manager.postNotification(withUndo);
    EXPECT_TRUE(panel->takesClickAt(frame.topLeft() + capsule.center()));
    EXPECT_FALSE(panel->takesClickAt(frame.topLeft() + QPointF(10, 10)));
    EXPECT_EQ(windowing->capsulesCreated(), 1); // the same panel throughout
}

TEST_F(OverlayManagerTest, PlacementAtTheBottomCentreOfTheWorkArea)
{
    // A 1920 × 1080 screen with a 40-point panel at the bottom.
    manager.showRecording();
    // Centred on the screen, (1920 − 460) / 2 = 730, and standing on the work area's bottom edge
    // at 1040, which puts the top at 910.
    EXPECT_EQ(windowing->capsule()->frame(), QRectF(730, 1040 - 130, 460, 130));
    ASSERT_FALSE(windowing->idle());

    manager.hide();
    advance(OverlayManager::kFadeSeconds);
    EXPECT_EQ(windowing->idle()->frame(), QRectF(680, 1040 - 100, 560, 100));

    // A dock on the left narrows the work area: still centred on the whole screen.
    const int movesBefore = windowing->idle()->moveCount();
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(64, 0, 1856, 1080)});
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(64, 0, 1856, 1050)});
    advance(0.1);
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(64, 0, 1856, 1060)});
    EXPECT_EQ(windowing->idle()->moveCount(), movesBefore); // debounced
    const int momentBefore = app->momentRepositions;
    advance(0.18);
    // The vertical position follows the last work area, 1060 − 100 = 960. Centring on the work
    // area would give x = 712; the expected 680 comes from the full screen width.
    EXPECT_EQ(windowing->idle()->frame(), QRectF(680, 960, 560, 100));
    EXPECT_EQ(app->momentRepositions, momentBefore + 1);
    EXPECT_EQ(app->momentBottom, 1060);
    // After the first placement there are two more passes, 0.65 s and then 0.85 s later, and none
    // after that. Each pass repositions the application's panel, while the pill is moved only when
    // its frame differs.
    advance(0.65);
    EXPECT_EQ(app->momentRepositions, momentBefore + 2);
    advance(0.85);
    EXPECT_EQ(app->momentRepositions, momentBefore + 3);
    EXPECT_EQ(windowing->idle()->moveCount(), movesBefore + 1); // moved once, not on the rechecks
    advance(5);
    EXPECT_EQ(app->momentRepositions, momentBefore + 3);

    // A change half a second into a sequence restarts it.
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)});
    advance(0.18 + 0.5);
    // Even an identical area restarts the sequence. Counted from the first change, the old passes
    // would fall at 0.83 s and 1.68 s. The second change comes at 0.68 s, is placed at 0.86 s and
    // rechecked at 1.51 s, so nothing happens by 1.46 s and one pass follows 0.05 s later.
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)});
    advance(0.18);
    const int restarted = app->momentRepositions;
    advance(0.6);
    EXPECT_EQ(app->momentRepositions, restarted);
    advance(0.05);
    EXPECT_EQ(app->momentRepositions, restarted + 1);

    // Without a screen nothing is placed and nothing fails.
    windowing->setScreen(std::nullopt);
    advance(2);
    manager.showRecording();
    EXPECT_TRUE(manager.hasPanel());
}

TEST_F(OverlayManagerTest, IdlePillComesAndGoes)
{
    ASSERT_TRUE(windowing->idle());
    EXPECT_TRUE(windowing->idle()->isVisible());
    manager.beginPreparing(); // hide() without a panel resets and offers the pill again
    EXPECT_TRUE(windowing->idle());
    manager.showRecording();
    EXPECT_FALSE(windowing->idle());

    // While transcribing, or while the post-dictation panel is open, the pill stays away.
    app->busy = true;
    manager.hide();
    // The application is asked when the fade ends, and a refusal is not retried by itself: after
    // the flags change, the pill has to be requested again, as the calls below do.
    advance(OverlayManager::kFadeSeconds);
    EXPECT_FALSE(windowing->idle());
    app->busy = false;
    app->momentVisible = true;
    manager.showIdlePanel();
    EXPECT_FALSE(windowing->idle());
    app->momentVisible = false;
    manager.showIdlePanel();
    EXPECT_TRUE(windowing->idle());

    // Never beside a capsule, and never once the application model is gone.
    manager.showProcessing();
    manager.showIdlePanel();
    EXPECT_FALSE(windowing->idle());
    manager.hide();
    // Drops the fixture's reference in the middle of the fade. Both flags are false by now, so
    // only the missing application can keep the pill away, which also requires that the manager
    // does not keep the object alive.
    app.reset();
    advance(OverlayManager::kFadeSeconds);
    EXPECT_FALSE(windowing->idle());
}

TEST_F(OverlayManagerTest, FadingCapsulesCanBeClosedAtOnce)
{
    manager.showProcessing();
    manager.hide();
    ASSERT_EQ(manager.fadingPanelCount(), 1u);
    // Removes the panels but not the pending end of the fade. Resetting the state hangs on that
    // timer and not on the panel still existing.
    manager.closeFadingPanels();
    EXPECT_EQ(manager.fadingPanelCount(), 0u);
    EXPECT_FALSE(windowing->capsule());
    advance(OverlayManager::kFadeSeconds); // the late fade end still resets the state
    EXPECT_FALSE(state().processingStartedAt());
}

TEST_F(OverlayManagerTest, TimersDieWithTheManager)
{
    // The fixture's own manager shares this clock, so the timers are compared with a baseline
    // instead of with zero.
    const std::size_t fixtureTimers = clock.pendingTimers();
    const auto localWindowing = std::make_shared<FakeOverlayWindowing>();
    // Never set up, so it has no application to ask. The window layer is shared with the test and
    // outlives the manager, which lets the panels be inspected after the destruction.
    auto local = std::make_unique<OverlayManager>(clock, localWindowing);
    local->beginPreparing();
    local->postNotification(payload(Kind::Information, 5));
    local->hide();
    ASSERT_GT(clock.pendingTimers(), fixtureTimers); // the fade and the notification's end are due
    const int capsules = localWindowing->capsulesCreated();
    local.reset();
    EXPECT_TRUE(localWindowing->panels().empty());
    // Nothing fires into the destroyed manager (the sanitizer run sees any touch of it): no
    // panel comes back and no timer is scheduled again.
    advance(10);
    EXPECT_EQ(clock.pendingTimers(), fixtureTimers);
    EXPECT_TRUE(localWindowing->panels().empty());
    EXPECT_EQ(localWindowing->capsulesCreated(), capsules);
}

} // namespace
