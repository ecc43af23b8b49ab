// The onboarding window's model: its labels and status rules, the once-a-second permission
// poll, the setup button's steps, the practice's missed-insertion check and single burst, and
// completion, all on a virtual clock.
#include "onboardingfakes.h"
#include "virtualclock.h"

#include <onboarding/onboardingmodel.h>

#include "clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using test::FakeOnboardingHost;
using test::FakePermissionProbe;
using test::FakeProbeState;
using Status = PermissionProbe::MicrophoneStatus;
using Stage = OnboardingModel::Stage;

// The model works on this host and this clock, so both are declared before it and outlive it. The
// test keeps its own pointer to the probe's state, which is why answers can change later and why
// the state survives a model.reset(). Polling is not started here: a test that needs it calls
// startPolling().
class OnboardingModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeProbeState> state = std::make_shared<FakeProbeState>();
    FakeOnboardingHost host;
    VirtualClock clock;
    std::unique_ptr<OnboardingModel> model = std::make_unique<OnboardingModel>(host, std::make_shared<FakePermissionProbe>(state), clock);

    void advance(double s) { clock.advance(seconds(s)); }
    void reachPractice()
    {
        // The fields are set directly, so no write is counted and no signal sent; with both
        // granted, one press leads to the practice. A failed ASSERT leaves only this helper, and
        // the calling test runs on.
        host.microphone = host.accessibility = true;
        model->advanceSetup();
        ASSERT_EQ(model->stage(), Stage::Practice);
    }
};

TEST(OnboardingRules, SetupButtonTitles)
{
    struct Case {
        bool microphone, accessibility;
        Status status;
        const char *title;
    };
    // The microphone comes first: while it is missing, the accessibility flag changes nothing, and
    // only Denied leads to the settings, the other listed statuses giving the request title. Once
    // the microphone flag is true the status no longer counts, as the {true, false, Denied} row
    // shows.
    const Case cases[] = {
        {false, false, Status::Denied, "Открыть настройки микрофона"},
        {false, true, Status::Denied, "Открыть настройки микрофона"},
        {false, false, Status::NotDetermined, "Разрешить микрофон"},
        {false, true, Status::Restricted, "Разрешить микрофон"},
        {false, false, Status::Authorized, "Разрешить микрофон"},
        {true, false, Status::Authorized, "Включить специальные возможности"},
        {true, false, Status::Denied, "Включить специальные возможности"},
        {true, true, Status::Authorized, "Попробовать диктовку"},
        {true, true, Status::NotDetermined, "Попробовать диктовку"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(setupButtonTitle(c.microphone, c.accessibility, c.status), QString::fromUtf8(c.title))
            << c.microphone << c.accessibility << int(c.status);
}

TEST(OnboardingRules, PracticeStatusTakesTheFirstMatchingRow)
{
    using Tone = PracticeStatus::Tone;
    struct Case {
        bool recording, hold, transcribing, text, missed, focused;
        const char *status;
        const char *symbol;
        Tone tone;
    };
    // The order is recording, recognition, text, missed insertion, focus. Several rows set
    // lower-ranking flags too, to show that they lose: the first has all six true and still says
    // that it listens. While recording, the text flag picks only the tone, and hold picks between
    // releasing the key and pressing it again.
    const Case cases[] = {
        {true, true, true, true, true, true, "Слушаю — отпусти клавишу, когда закончишь", "waveform", Tone::success},
        {true, false, false, false, true, false, "Слушаю — нажми клавишу ещё раз, когда закончишь", "waveform", Tone::neutral},
        {false, true, true, false, true, true, "Распознаю…", "ellipsis", Tone::warning},
        {false, true, false, true, true, false, "Первые слова! Так же работает в любом приложении.", "checkmark.circle.fill", Tone::success},
        {false, true, false, false, true, true, "Текст не вставился: курсора не было в поле. Нажми на поле и попробуй ещё раз.",
         "exclamationmark.circle", Tone::warning},
        {false, true, false, false, false, true, "Курсор в поле, можно говорить.", "mic", Tone::neutral},
        {false, false, false, false, false, false, "Нажми на поле, чтобы поставить в него курсор.", "cursorarrow.click", Tone::neutral},
    };
    for (const auto &c : cases) {
        // The call leaves out the last argument, whose default promises every application; the
        // separate check below passes false for it.
        const PracticeStatus s = practiceStatus(c.recording, c.hold, c.transcribing, c.text, c.missed, c.focused);
        EXPECT_EQ(s.text, QString::fromUtf8(c.status));
        EXPECT_EQ(s.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(s.tone, c.tone) << c.status;
    }
    // Where the hotkey does not reach every window (a Wayland session), the first words claim
    // no more than the session gives.
    EXPECT_EQ(practiceStatus(false, true, false, true, false, true, false).text,
              QStringLiteral("Первые слова! В других окнах — как сказано о клавише в этом сеансе."));
    EXPECT_FALSE(hasPracticeText(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(hasPracticeText(QStringLiteral(" а ")));
}

TEST_F(OnboardingModelTest, SetupLabelsFollowThePermissionsAndTheOpenedPane)
{
    EXPECT_EQ(model->stage(), Stage::Setup);
    EXPECT_EQ(model->microphoneSubtitle(), QStringLiteral("Слушает, только пока зажата клавиша"));
    EXPECT_EQ(model->accessibilityTitle(), QStringLiteral("Специальные возможности"));
    EXPECT_EQ(model->accessibilitySubtitle(), QStringLiteral("Чтобы ловить клавишу и вставлять текст"));
    EXPECT_EQ(model->setupButtonTitle(), QStringLiteral("Разрешить микрофон"));

    // The microphone press asks; the answer is written at once, before any poll.
    model->advanceSetup();
    // The fake answers a request without suspending, so the result can be checked on the next line
    // with no event loop.
    EXPECT_EQ(state->microphoneRequests, 1);
    EXPECT_TRUE(host.microphone);
    EXPECT_EQ(model->microphoneSubtitle(), QStringLiteral("Готово"));
    EXPECT_EQ(model->setupButtonTitle(), QStringLiteral("Включить специальные возможности"));
    EXPECT_EQ(model->tick(), 1);

    // The accessibility press switches assistive technologies on; the instructions and the
    // hint show until the poll reads the grant.
    state->enableSucceeds = false;
    // With the switch-on failing, accessibility stays false, so the page is seen in its waiting
    // state: instructions shown, no change of stage, no recording flow set up.
    model->advanceSetup();
    EXPECT_EQ(state->enables, 1);
    EXPECT_TRUE(model->openedAccessibility());
    EXPECT_TRUE(model->showsToggleHint());
    EXPECT_EQ(model->accessibilitySubtitle(), QStringLiteral("Включи специальные возможности в настройках системы и вернись сюда."));
    EXPECT_EQ(model->stage(), Stage::Setup);
    EXPECT_EQ(host.flowSetups, 0);

    host.setHasAccessibilityPermission(true);
    EXPECT_FALSE(model->showsToggleHint());
    EXPECT_EQ(model->accessibilitySubtitle(), QStringLiteral("Готово"));
    EXPECT_EQ(model->setupButtonTitle(), QStringLiteral("Попробовать диктовку"));
    // A revoke after the pane was opened brings the instructions and the hint back.
    host.setHasAccessibilityPermission(false);
    EXPECT_TRUE(model->showsToggleHint());

    state->unavailableNotice = QStringLiteral("Сочетание клавиш для диктовки недоступно.");
    EXPECT_EQ(model->accessibilitySubtitle(), state->unavailableNotice);
}

TEST_F(OnboardingModelTest, TheSetupPageSaysWhatHoldsInEachSession)
{
    // Every window only where a dictation starts in every window: by the hotkey (X11, a chord
    // Plasma's portal took), or elsewhere by GNOME's own shortcut once it is added.
    struct Case {
        const char *session;
        QString notice;
        bool everyWindow;
        QString title;
        QString accessibility;
    };
    const QString xOnly = QStringLiteral("В этом сеансе Wayland Правый Ctrl работает только в окнах приложений X11.");
    const QString every = QStringLiteral("Говори\nв любом окне.");
    const QString field = QStringLiteral("Говори —\nтекст встанет в поле.");
    // The title follows everyWindow alone. The accessibility row is limited to X11 windows only
    // when a notice exists and everyWindow is false: the fifth row has a notice but reaches every
    // window, the last has neither, and both say plain readiness.
    const Case cases[] = {
        {"X11", {}, true, every, QStringLiteral("Готово")},
        {"Plasma, a chord its portal took", {}, true, every, QStringLiteral("Готово")},
        {"Plasma, Right Ctrl", xOnly, false, field, QStringLiteral("Готово для окон приложений X11")},
        {"GNOME without its shortcut", xOnly, false, field, QStringLiteral("Готово для окон приложений X11")},
        {"GNOME with its shortcut added", xOnly + QStringLiteral(" В остальных окнах диктовку ведёт сочетание рабочего стола Ctrl+Alt+D."),
         true, every, QStringLiteral("Готово")},
        // Nothing to promise where no key starts a dictation; the row has nothing of X windows to say.
        {"no hotkey at all", {}, false, field, QStringLiteral("Готово")},
    };
    host.accessibility = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session);
        QSignalSpy permissions(model.get(), &OnboardingModel::permissionsChanged);
        host.sessionNotice = c.notice;
        host.everyWindow = c.everyWindow;
        // The two fields were set without a signal, so the change is announced by hand. The spy is
        // new in each round, and the check asks for at least one signal, not an exact number.
        Q_EMIT host.hotkeyChanged();
        EXPECT_GE(permissions.count(), 1) << "the accessibility row was not told";
        EXPECT_EQ(model->hotkeySessionNotice(), c.notice);
        EXPECT_EQ(model->setupTitle(), c.title);
        EXPECT_EQ(model->accessibilitySubtitle(), c.accessibility);
    }
}

TEST_F(OnboardingModelTest, TheSetupWaitsForTheSessionToSayWhatTheHotkeyReaches)
{
    {
        SCOPED_TRACE("the session answers");
        host.known = false;
        // A model of its own, because the fixture's was built while the session was already known.
        OnboardingModel waiting(host, std::make_shared<FakePermissionProbe>(state), clock);
        QSignalSpy told(&waiting, &OnboardingModel::hotkeyChanged);
        EXPECT_FALSE(waiting.sessionKnown());
        advance(1);
        EXPECT_FALSE(waiting.sessionKnown());
        host.sessionNotice = QStringLiteral("В этом сеансе Wayland Правый Ctrl работает только в окнах приложений X11.");
        host.known = true;
        Q_EMIT host.hotkeyChanged();
        EXPECT_TRUE(waiting.sessionKnown());
        EXPECT_EQ(told.count(), 1);
        // Its wait ends quietly.
        advance(10);
        // Still one: after an answer, the end of the wait must not announce the same thing again.
        EXPECT_EQ(told.count(), 1);
    }
    {
        SCOPED_TRACE("the session never answers");
        host.known = false;
        OnboardingModel waiting(host, std::make_shared<FakePermissionProbe>(state), clock);
        QSignalSpy told(&waiting, &OnboardingModel::hotkeyChanged);
        // The two steps meet at the limit: one millisecond before kSessionWait nothing is known,
        // at the limit itself the model stops waiting and signals once, though host.known is still
        // false.
        clock.advance(OnboardingModel::kSessionWait - std::chrono::milliseconds(1));
        EXPECT_FALSE(waiting.sessionKnown());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(waiting.sessionKnown()) << "the set-up shows what is known after the wait";
        EXPECT_EQ(told.count(), 1);
    }
    {
        SCOPED_TRACE("known from the start");
        host.known = true;
        OnboardingModel known(host, std::make_shared<FakePermissionProbe>(state), clock);
        EXPECT_TRUE(known.sessionKnown());
    }
}

TEST_F(OnboardingModelTest, TheButtonWithBothPermissionsArmsTheFlowOnceAndGoesToThePractice)
{
    host.microphone = host.accessibility = true;
    QSignalSpy stages(model.get(), &OnboardingModel::stageChanged);
    model->advanceSetup();
    EXPECT_EQ(host.flowSetups, 1);
    EXPECT_EQ(model->stage(), Stage::Practice);
    EXPECT_EQ(stages.count(), 1);
}

TEST_F(OnboardingModelTest, ARefusedOrDeniedMicrophoneNeverTurnsTheFlagOn)
{
    state->microphone = Status::NotDetermined;
    state->microphoneAnswer = false;
    // The refusal changes the fake's status from NotDetermined to Denied, and the button title
    // follows that status, not just the missing flag. That is why the next press does not ask
    // again and the count stays at 1.
    model->advanceSetup();
    EXPECT_FALSE(host.microphone);
    EXPECT_EQ(model->setupButtonTitle(), QStringLiteral("Открыть настройки микрофона"));
    // Denied: no second request.
    model->advanceSetup();
    EXPECT_EQ(state->microphoneRequests, 1);
}

TEST_F(OnboardingModelTest, ThePollFollowsAGrantWithinASecondAndPulsesOnce)
{
    model->startPolling();
    // The first pass runs at once.
    EXPECT_TRUE(host.microphone);
    EXPECT_FALSE(host.accessibility);
    EXPECT_EQ(model->tick(), 1); // the microphone became granted
    EXPECT_EQ(state->accessibilityReads, 1);

    state->accessibility = true;
    // 0.99 s and 0.01 s meet exactly at the second pass: the new grant is invisible until then.
    advance(0.99);
    EXPECT_FALSE(host.accessibility);
    advance(0.01);
    EXPECT_TRUE(host.accessibility);
    EXPECT_EQ(model->tick(), 2);

    // Both flags are written every second; no further pulse while they stay granted.
    advance(5);
    // Seven passes: one at the start, one at 1 s, and five more up to 6 s. The writes equal the
    // reads because a pass writes the flag even when it is unchanged.
    EXPECT_EQ(state->accessibilityReads, 7);
    EXPECT_EQ(host.accessibilityWrites, 7);
    EXPECT_EQ(model->tick(), 2);

    // A revoke turns the flag off within a second, without a pulse.
    state->accessibility = false;
    advance(1);
    EXPECT_FALSE(host.accessibility);
    EXPECT_EQ(model->tick(), 2);

    // Stopped: the flags keep their last values.
    model->stopPolling();
    state->accessibility = true;
    advance(10);
    EXPECT_FALSE(host.accessibility);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(OnboardingModelTest, APassStillOnTheBusWhenThePollStopsWritesNothing)
{
    state->holdReads = true;
    model->startPolling();
    model->stopPolling();
    // The answer is turned to true while the read is still waiting. The fake reads it on release,
    // so a pass that ignored the stop would set the host's flag and fail the check.
    state->accessibility = true;
    state->gate.release();
    EXPECT_FALSE(host.accessibility);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Nor after the model is gone.
    model->startPolling();
    // holdReads is still set, so this second pass waits as well and the model is destroyed in the
    // middle of it. The resumed read must reach neither the model nor the host; the probe's state
    // lives on through the fixture's pointer.
    model.reset();
    state->gate.release();
    EXPECT_FALSE(host.accessibility);
}

TEST_F(OnboardingModelTest, AMissedInsertionShowsAfterEightTenthsAndANewRecordingClearsIt)
{
    reachPractice();
    host.dictate();
    // The time counts from the end of recognition: 0.79 s is too early, 0.80 s reports the miss.
    advance(0.79);
    EXPECT_FALSE(model->missedInsert());
    advance(0.01);
    EXPECT_TRUE(model->missedInsert());
    EXPECT_EQ(model->practiceStatusTone(), OnboardingModel::StatusTone::Warning);

    host.setRecording(true);
    EXPECT_FALSE(model->missedInsert());
    EXPECT_EQ(model->practiceStatusText(), QStringLiteral("Слушаю — отпусти клавишу, когда закончишь"));
    EXPECT_EQ(model->practiceStatusTone(), OnboardingModel::StatusTone::Neutral);
    host.setRecording(false);

    // White space is no text: the check still reports the miss.
    host.setTranscribing(true);
    host.setTranscribing(false);
    model->setPracticeText(QStringLiteral("  \n"));
    advance(0.8);
    EXPECT_TRUE(model->missedInsert());
    EXPECT_FALSE(model->celebrated());

    // Text that arrives late clears the warning and turns the line green.
    model->setPracticeText(QStringLiteral("Привет"));
    EXPECT_FALSE(model->missedInsert());
    EXPECT_EQ(model->practiceStatusTone(), OnboardingModel::StatusTone::Success);
}

TEST_F(OnboardingModelTest, TextThatArrivesInTimeLeavesNoWarningAndBurstsOnce)
{
    reachPractice();
    QSignalSpy bursts(model.get(), &OnboardingModel::burstChanged);
    host.dictate();
    model->setPracticeText(QStringLiteral("Первая диктовка"));
    advance(1);
    EXPECT_FALSE(model->missedInsert());
    EXPECT_TRUE(model->celebrated());
    EXPECT_EQ(model->burst(), 1);
    EXPECT_EQ(model->practiceStatusText(), QStringLiteral("Первые слова! Так же работает в любом приложении."));

    // Further dictations, edits and a trip to the tour and back never burst again.
    model->setStage(Stage::Tour);
    model->setStage(Stage::Setup);
    model->advanceSetup();
    host.dictate();
    model->setPracticeText(QStringLiteral("Первая диктовка. Вторая."));
    // Emptying and refilling the field could look like first words again; burst() and the signal
    // count both stay at 1 because the celebration is not repeated.
    model->setPracticeText(QString());
    model->setPracticeText(QStringLiteral("Снова"));
    advance(1);
    EXPECT_EQ(model->burst(), 1);
    EXPECT_EQ(bursts.count(), 1);
    EXPECT_EQ(model->practiceText(), QStringLiteral("Снова"));
}

TEST_F(OnboardingModelTest, TypedTextIsNoFirstWordsOnlyADictationsPasteIs)
{
    reachPractice();
    model->setPracticeFocused(true);
    // No recognition has run, so the edit is taken as typing: no celebration, and the status falls
    // through to the focus row, which is why the focus was set first.
    model->setPracticeText(QStringLiteral("набрано руками"));
    EXPECT_FALSE(model->celebrated());
    EXPECT_EQ(model->burst(), 0);
    EXPECT_EQ(model->practiceStatusText(), QStringLiteral("Курсор в поле, можно говорить."));
    EXPECT_EQ(model->practiceStatusTone(), OnboardingModel::StatusTone::Neutral);

    // A dictation whose text does not come is missed, typed text in the field or not.
    host.dictate();
    advance(0.8);
    EXPECT_TRUE(model->missedInsert());
    // Typing long after it ended is still no dictation.
    advance(5);
    // By now 5.8 s have passed since recognition ended, too long for an edit to be taken as a
    // paste; the late paste at 0.8 s in the missed-insertion test still counted.
    model->setPracticeText(QStringLiteral("набрано руками ещё"));
    EXPECT_FALSE(model->celebrated());

    // The paste, during recognition or just after it: the first words.
    host.setTranscribing(true);
    // An edit made while recognition runs counts as dictated before the end signal arrives. It
    // also ends the earlier miss, and the check started by that end finds the words in place.
    model->setPracticeText(QStringLiteral("набрано руками ещё. Сказано"));
    host.setTranscribing(false);
    EXPECT_TRUE(model->celebrated());
    EXPECT_EQ(model->practiceStatusText(), QStringLiteral("Первые слова! Так же работает в любом приложении."));
    advance(1);
    EXPECT_FALSE(model->missedInsert());

    // An emptied field holds no dictated text any more, and typed text brings none back.
    model->setPracticeText(QString());
    advance(5);
    model->setPracticeText(QStringLiteral("снова руками"));
    EXPECT_EQ(model->practiceStatusTone(), OnboardingModel::StatusTone::Neutral);
}

TEST_F(OnboardingModelTest, ReducedMotionCelebratesWithoutConfetti)
{
    reachPractice();
    model->setReduceMotion(true);
    host.dictate();
    model->setPracticeText(QStringLiteral("голосом"));
    EXPECT_TRUE(model->celebrated());
    // Reduced motion holds back only the burst counter; the model still marks the first words as
    // celebrated.
    EXPECT_EQ(model->burst(), 0);
}

TEST_F(OnboardingModelTest, RecognitionEndingOutsideThePracticeStartsNoCheck)
{
    // The stage is still Setup here, so the end of recognition starts no check, and two seconds
    // later nothing is reported.
    host.dictate();
    advance(2);
    EXPECT_FALSE(model->missedInsert());

    // A check started in the practice still reports after the stage changed.
    reachPractice();
    host.dictate();
    model->setStage(Stage::Tour);
    // The stage matters when recognition ends, not when the check falls due, so leaving for the
    // tour does not cancel it.
    advance(0.8);
    EXPECT_TRUE(model->missedInsert());
}

TEST_F(OnboardingModelTest, EveryEditPulsesTheRibbonAndThePracticeFieldTakesTheFocusTwice)
{
    reachPractice();
    // Taken as a baseline, because the count so far is no concern of this test. The dictation and
    // the celebration add nothing to it: two edits give exactly two pulses.
    const int before = model->tick();
    host.dictate();
    model->setPracticeText(QStringLiteral("а"));
    model->setPracticeText(QStringLiteral("аб"));
    EXPECT_EQ(model->tick(), before + 2);

    QSignalSpy requests(model.get(), &OnboardingModel::practiceFocusRequested);
    model->focusPracticeField();
    EXPECT_TRUE(model->practiceFocused());
    EXPECT_EQ(requests.count(), 1);
    // Losing the focus between the two requests shows that the second, 0.25 s after the first,
    // sets it again. The status text does not change meanwhile, as dictated text outranks focus.
    model->setPracticeFocused(false);
    EXPECT_EQ(model->practiceStatusText(), QStringLiteral("Первые слова! Так же работает в любом приложении."));
    advance(0.25);
    EXPECT_TRUE(model->practiceFocused());
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(OnboardingModelTest, ThePracticeSubtitleNamesTheHotkeyInTheCurrentMode)
{
    EXPECT_EQ(model->practiceSubtitle(), QStringLiteral("Зажми Правый Ctrl, скажи пару слов и отпусти. Vesko вставит текст в поле."));
    host.hold = false;
    host.hotkey = QStringLiteral("Ctrl+Alt+D");
    QSignalSpy changes(model.get(), &OnboardingModel::hotkeyChanged);
    Q_EMIT host.hotkeyChanged();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->practiceSubtitle(), QStringLiteral("Нажми Ctrl+Alt+D, скажи пару слов и нажми ещё раз. Vesko вставит текст в поле."));
    EXPECT_EQ(model->hotkeyText(), QStringLiteral("Ctrl+Alt+D"));
}

TEST_F(OnboardingModelTest, CompletionIsTheHostsAndMayBePressedTwice)
{
    model->completeOnboarding();
    model->completeOnboarding();
    // The model passes each press on without a guard of its own, so two presses give two calls;
    // the stage does not move.
    EXPECT_EQ(host.completions, 2);
    EXPECT_EQ(model->stage(), Stage::Setup);
}

} // namespace
} // namespace vesko::onboarding
