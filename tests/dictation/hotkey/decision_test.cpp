// The hotkey state machine on chosen times: the transition table, debounce, the accidental
// start window, Esc, the paste chord, recovery throttling and the missed release.
#include "hotkeydecision.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kF5 = 96;
constexpr std::uint16_t kC = 8;
constexpr std::uint16_t kLeftCommand = 55;
constexpr std::uint16_t kRightCommand = 54;

// Returns a plain event. Tests that need the observed kind set observeOnly on the result before
// passing it on.
KeyEvent down(std::uint16_t code, std::uint64_t flags = 0, bool repeat = false)
{
    return {EventType::keyDown, code, flags, repeat, false};
}
KeyEvent up(std::uint16_t code, std::uint64_t flags = 0) { return {EventType::keyUp, code, flags, false, false}; }
// A flagsChanged event does not say up or down. The flags after the change tell: the target's bit
// present reads as a press, absent as a release.
KeyEvent flagsEvent(std::uint16_t code, std::uint64_t flags) { return {EventType::flagsChanged, code, flags, false, false}; }

// The other fields keep their defaults, so cancellation and configuring are off until a test turns
// them on.
HotkeyState chord(std::uint16_t code, std::uint64_t modifiers, RecordingMode mode)
{
    HotkeyState s;
    s.targetKeyCode = code;
    s.targetModifiers = modifiers;
    s.mode = mode;
    return s;
}

// The target key is itself a modifier, so targetModifiers holds the flag that this key raises.
// That flag is part of the hotkey and not an extra modifier held beside it.
HotkeyState modifierTarget(RecordingMode mode = RecordingMode::holdToTalk)
{
    return chord(kRightCommand, kCtrl, mode);
}

// The state is taken by reference and carries over, so successive calls on one state form a
// timeline. Time is passed in and nothing sleeps. `paste` is the caller's answer on whether a
// paste chord is to be taken.
Decision at(HotkeyState &s, const KeyEvent &e, Duration t, bool paste = false)
{
    return decide(e, s, {t, paste});
}

// EXPECT_EQ cannot deduce a type from a bare braced list, and the commas in it would split the
// macro's arguments. The call gives it a type and parentheses.
std::vector<Post> posts(std::initializer_list<Post> list) { return list; }

} // namespace

// The seven rows of the transition table, for a chord target (consume = swallow) and a
// modifier target (consume = pass).
struct Row {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    RecordingMode mode;
    bool pressed;
    bool wasActive;
    std::vector<Post> expectedPosts;
    bool activeAfter;
};

class TransitionTable : public ::testing::TestWithParam<Row> {};

TEST_P(TransitionTable, ChordAndModifierTargets)
{
    const Row &row = GetParam();
    for (const bool chordTarget : {true, false}) {
        SCOPED_TRACE(chordTarget ? "chord" : "modifier");
        HotkeyState s = chordTarget ? chord(kF5, 0, row.mode) : modifierTarget(row.mode);
        // Set directly and not through an earlier press, so no key-down time is recorded and
        // debounce cannot affect the row.
        s.callbackActive = row.wasActive;
        KeyEvent e;
        if (chordTarget) {
            e = row.pressed ? down(kF5) : up(kF5);
            // A key-up is swallowed only if its key-down was. These flags stand in for that
            // key-down; without them the release rows would pass the event on.
            if (!row.pressed)
                s.primaryKeyHeld = s.physicalKeyHeld = true;
        } else {
            e = flagsEvent(kRightCommand, row.pressed ? kCtrl : 0);
        }
        const Decision d = at(s, e, 10s);
        // Swallowing depends on the kind of target and not on the outcome: a chord's event is
        // swallowed even in the rows that post nothing.
        EXPECT_EQ(d.swallow, chordTarget);
        EXPECT_EQ(d.posts, row.expectedPosts);
        EXPECT_EQ(s.callbackActive, row.activeAfter);
        EXPECT_FALSE(d.recoverTap);
        // ASSERT and not EXPECT, because front() on an empty list is undefined.
        ASSERT_FALSE(d.log.empty());
        EXPECT_TRUE(d.log.front().startsWith(QStringLiteral("KEY mode=")));
    }
}

// Callback::keyDown and Callback::keyUp mean start and stop, not the physical edge: in toggle mode
// a press while active posts keyUp. The bool beside each is the active state after it.
INSTANTIATE_TEST_SUITE_P(Rows, TransitionTable,
    ::testing::Values(
        Row{"toggle_release_idle", RecordingMode::toggle, false, false, {}, false},
        Row{"toggle_release_active", RecordingMode::toggle, false, true, {}, true},
        Row{"toggle_press_active_stops", RecordingMode::toggle, true, true, {{Callback::keyUp, false}}, false},
        Row{"toggle_press_idle_starts", RecordingMode::toggle, true, false, {{Callback::keyDown, true}}, true},
        Row{"hold_press_active_nothing", RecordingMode::holdToTalk, true, true, {}, true},
        Row{"hold_press_idle_starts", RecordingMode::holdToTalk, true, false, {{Callback::keyDown, true}}, true},
        Row{"hold_release_idle_nothing", RecordingMode::holdToTalk, false, false, {}, false},
        Row{"hold_release_active_stops", RecordingMode::holdToTalk, false, true, {{Callback::keyUp, false}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HotkeyDecision, ToggleDebounceAt30And60Milliseconds)
{
    struct Case {
        Duration gap;
        bool secondStops;
    };
    // The limit is 50 ms and inclusive: a second press 49 ms after the first is dropped, one at 50
    // ms stops the recording.
    for (const Case c : {Case{30ms, false}, Case{49ms, false}, Case{50ms, true}, Case{60ms, true}}) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.gap).count()));
        HotkeyState s = chord(kF5, 0, RecordingMode::toggle);
        EXPECT_EQ(at(s, down(kF5), 1s).posts, posts({{Callback::keyDown, true}}));
        // The release 10 ms in must not move the debounce time. If it did, the press at 50 ms
        // would count as 40 ms after it and be dropped.
        EXPECT_TRUE(at(s, up(kF5), 1s + 10ms).swallow); // "TOGGLE ignored"
        const Decision second = at(s, down(kF5), 1s + c.gap);
        if (c.secondStops) {
            EXPECT_EQ(second.posts, posts({{Callback::keyUp, false}}));
            EXPECT_TRUE(second.swallow);
            EXPECT_FALSE(s.callbackActive);
        } else {
            EXPECT_TRUE(second.posts.empty());
            EXPECT_FALSE(second.swallow) << "a debounced press is passed on, also for a chord";
            EXPECT_EQ(second.log.back(), QStringLiteral("TOGGLE debounced stop"));
            EXPECT_TRUE(s.callbackActive);
        }
    }
}

TEST(HotkeyDecision, ToggleStopResetsDebounceSoAQuickRestartIsDropped)
{
    HotkeyState s = chord(kF5, 0, RecordingMode::toggle);
    at(s, down(kF5), 1s);
    at(s, up(kF5), 1100ms);
    EXPECT_EQ(at(s, down(kF5), 2s).posts, posts({{Callback::keyUp, false}}));
    at(s, up(kF5), 2010ms);
    // Measured from the stop press at 2000 ms this is 30 ms, so it is dropped. Measured from the
    // start at 1000 ms it would be 1030 ms and would start a new recording.
    const Decision restart = at(s, down(kF5), 2030ms);
    EXPECT_TRUE(restart.posts.empty());
    EXPECT_EQ(restart.log.back(), QStringLiteral("TOGGLE debounced start"));
    EXPECT_FALSE(restart.swallow);
}

TEST(HotkeyDecision, HoldDebouncedPressIsSkippedAndReleaseKeepsDebounceTime)
{
    HotkeyState s = modifierTarget();
    at(s, flagsEvent(kRightCommand, kCtrl), 1s);
    // Only presses are debounced. This release comes 20 ms after the press and still stops,
    // otherwise a very short hold would go on recording.
    EXPECT_EQ(at(s, flagsEvent(kRightCommand, 0), 1020ms).posts, posts({{Callback::keyUp, false}}));
    const Decision again = at(s, flagsEvent(kRightCommand, kCtrl), 1040ms);
    EXPECT_TRUE(again.posts.empty());
    EXPECT_EQ(again.log.back(), QStringLiteral("HOLD debounced keyDown (skipped)"));
    // 60 ms after the accepted press at 1000 ms. Neither the release at 1020 ms nor the skipped
    // press at 1040 ms moved the debounce time; from either one the gap would be 40 or 20 ms and
    // this press would be dropped too.
    EXPECT_EQ(at(s, flagsEvent(kRightCommand, kCtrl), 1060ms).posts, posts({{Callback::keyDown, true}}));
}

TEST(HotkeyDecision, ModifierHotkeyFlagEventsAlwaysPassAndTheOtherSideIsIgnored)
{
    HotkeyState s = modifierTarget();
    Decision d = at(s, flagsEvent(kRightCommand, kCtrl), 1s);
    EXPECT_FALSE(d.swallow);
    EXPECT_EQ(d.posts, posts({{Callback::keyDown, true}}));
    // Left Command down and up: ignored.
    EXPECT_TRUE(at(s, flagsEvent(kLeftCommand, kCtrl), 2s).posts.empty());
    // Right released while the left is still down: the flags still hold Command, no stop.
    d = at(s, flagsEvent(kRightCommand, kCtrl), 3s);
    // With the flag still set the event reads as a second press, and in hold mode a press while
    // active does nothing.
    EXPECT_TRUE(d.posts.empty());
    EXPECT_TRUE(s.callbackActive);
    // Both up: the watchdog finds the release.
    EXPECT_TRUE(at(s, flagsEvent(kLeftCommand, 0), 4s).posts.empty());
    // The second argument says whether the hotkey is down right now. Finding the release clears
    // callbackActive, so the same release is reported once and the next call returns false.
    EXPECT_TRUE(checkMissedRelease(s, false));
    EXPECT_FALSE(s.callbackActive);
    EXPECT_FALSE(checkMissedRelease(s, false));
}

TEST(HotkeyDecision, AccidentalStartWithinTheChordWindowOnly)
{
    struct Case {
        const char *name;
        Duration after;
        std::uint64_t flags;
        bool accidental;
        bool ownPaste = false;
    };
    // 400 ms lies inside the window and 1000 ms outside it; the exact limit is not pinned here.
    for (const Case c : {Case{"within", 400ms, kCtrl, true}, Case{"after", 1000ms, kCtrl, false},
                         Case{"without the flag", 400ms, 0, false}, Case{"the application's own paste", 400ms, kCtrl, false, true}}) {
        SCOPED_TRACE(c.name);
        HotkeyState s = modifierTarget();
        // Key-downs before ownKeysUntil count as the application's own. The key comes at 5.4 s,
        // before 6 s, so it does not drop the recording although it is within the window and
        // carries the flag.
        if (c.ownPaste)
            s.ownKeysUntil = 6s;
        at(s, flagsEvent(kRightCommand, kCtrl), 5s);
        const Decision d = at(s, down(kC, c.flags), 5s + c.after);
        EXPECT_FALSE(d.swallow) << "Ctrl+C itself reaches the application";
        EXPECT_FALSE(s.modifierStartedAt) << "only the first other key-down is examined";
        if (c.accidental) {
            EXPECT_EQ(d.posts, posts({{Callback::accidentalStart, false}}));
            // Already inactive here, so the later release of the modifier posts no stop.
            EXPECT_FALSE(s.callbackActive);
            EXPECT_EQ(d.log.back(), QStringLiteral("Modifier hotkey used in a shortcut → dropping the accidental start"));
        } else {
            EXPECT_TRUE(d.posts.empty());
            EXPECT_TRUE(s.callbackActive);
        }
    }
}

TEST(HotkeyDecision, OnlyTheFirstShortcutAfterAStartIsExamined)
{
    HotkeyState s = modifierTarget(RecordingMode::toggle);
    at(s, flagsEvent(kRightCommand, kCtrl), 5s);
    EXPECT_TRUE(at(s, down(0, 0), 5100ms).posts.empty()); // a plain key consumes the check
    // At 200 ms after the start and with the flag set, this key alone would count as accidental.
    // The plain key before it has cleared modifierStartedAt, so typing during a recording cannot
    // drop it.
    EXPECT_TRUE(at(s, down(kC, kCtrl), 5200ms).posts.empty());
    EXPECT_TRUE(s.callbackActive);
}

TEST(HotkeyDecision, ObservedKeyDownRunsOnlyTheShortcutCheck)
{
    HotkeyState s = modifierTarget();
    s.cancellationEnabled = true;
    at(s, flagsEvent(kRightCommand, kCtrl), 5s);
    // Esc with the hotkey's flag held would look like a shortcut. The observed copy must neither
    // cancel nor use up the check, so that the C after it is still examined.
    KeyEvent esc = down(kEscKeyCode, kCtrl);
    esc.observeOnly = true;
    Decision d = at(s, esc, 5100ms);
    EXPECT_TRUE(d.posts.empty()) << "the grabbed copy of Esc decides";
    EXPECT_TRUE(s.modifierStartedAt);
    KeyEvent c = down(kC, kCtrl);
    c.observeOnly = true;
    d = at(s, c, 5200ms);
    EXPECT_EQ(d.posts, posts({{Callback::accidentalStart, false}}));
    EXPECT_FALSE(d.swallow);

    // An observed key-down of the chord itself is not a press either. Nothing is marked as held,
    // which leaves the press to the event that can be swallowed.
    HotkeyState ch = chord(kF5, 0, RecordingMode::holdToTalk);
    KeyEvent f5 = down(kF5);
    f5.observeOnly = true;
    EXPECT_TRUE(at(ch, f5, 1s).posts.empty());
    EXPECT_FALSE(ch.primaryKeyHeld);
}

TEST(HotkeyDecision, ChordModifierMatchingAndVoiceEdit)
{
    struct Case {
        const char *name;
        std::uint64_t target;
        std::uint64_t pressed;
        std::optional<Callback> fired;
    };
    // One extra modifier turns the hotkey into voice edit: Alt, or Super when the target already
    // uses Alt. Other extras make it a different shortcut, which passes.
    const Case cases[] = {
        {"alt F5 exact", kAlt, kAlt, Callback::keyDown},
        {"alt F5 with Super is voice edit", kAlt, kAlt | kSuper, Callback::voiceEdit},
        {"alt F5 with Ctrl passes", kAlt, kAlt | kCtrl, std::nullopt},
        {"F5 with Alt is voice edit", 0, kAlt, Callback::voiceEdit},
        {"F5 with Shift passes", 0, kShift, std::nullopt},
        {"caps lock and Fn never count", 0, 0x10000 | kFn, Callback::keyDown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyState s = chord(kF5, c.target, RecordingMode::holdToTalk);
        const Decision d = at(s, down(kF5, c.pressed), 1s);
        if (c.fired) {
            EXPECT_TRUE(d.swallow);
            EXPECT_EQ(d.posts, posts({{*c.fired, true}}));
        } else {
            EXPECT_FALSE(d.swallow);
            EXPECT_TRUE(d.posts.empty());
            // A press that passed must not be marked as held, since repeats of a held key are
            // swallowed.
            EXPECT_FALSE(s.primaryKeyHeld);
        }
    }
}

TEST(HotkeyDecision, ModifierTargetWithExtraModifierIsVoiceEdit)
{
    HotkeyState s = modifierTarget();
    EXPECT_EQ(at(s, flagsEvent(kRightCommand, kCtrl | kAlt), 1s).posts, posts({{Callback::voiceEdit, true}}));
    // Alt is this target's own flag, so it cannot be the extra one; Super takes that role.
    HotkeyState option = chord(61, kAlt, RecordingMode::holdToTalk);
    EXPECT_EQ(at(option, flagsEvent(61, kAlt | kSuper), 1s).posts, posts({{Callback::voiceEdit, true}}));
}

TEST(HotkeyDecision, ToggleChordSwallowsRepeatsAndReleases)
{
    HotkeyState s = chord(kF5, 0, RecordingMode::toggle);
    EXPECT_TRUE(at(s, down(kF5), 1s).swallow);
    EXPECT_TRUE(at(s, down(kF5, 0, true), 1500ms).swallow);
    const Decision release = at(s, up(kF5), 2s);
    EXPECT_TRUE(release.swallow);
    // wasActive=1 shows that the repeat at 1500 ms did not count as a second press. It came long
    // after the debounce limit and would have stopped the recording.
    EXPECT_EQ(release.log.back(), QStringLiteral("TOGGLE ignored: isPressed=0 wasActive=1"));
    // A repeat of a key that is not held passes.
    EXPECT_FALSE(at(s, down(kF5, 0, true), 3s).swallow);
    // Other keys pass untouched.
    EXPECT_FALSE(at(s, down(kC), 3s).swallow);
    EXPECT_FALSE(at(s, up(kC), 3s).swallow);
}

TEST(HotkeyDecision, ResetDuringHoldSwallowsTheLaterKeyUpWithoutCallback)
{
    HotkeyState s = chord(kF5, 0, RecordingMode::holdToTalk);
    at(s, down(kF5), 1s);
    // Clears the press but keeps physicalKeyHeld. The application never saw the key-down, so it
    // must not get a lone key-up.
    resetPressState(s);
    EXPECT_TRUE(s.physicalKeyHeld);
    const Decision d = at(s, up(kF5), 2s);
    EXPECT_TRUE(d.swallow);
    EXPECT_TRUE(d.posts.empty());
    EXPECT_FALSE(s.physicalKeyHeld);
    EXPECT_FALSE(at(s, up(kF5), 3s).swallow) << "a key-up whose key-down passed also passes";
}

TEST(HotkeyDecision, EscCancelsOnlyWhileCancellationIsEnabled)
{
    for (const bool chordTarget : {true, false}) {
        HotkeyState s = chordTarget ? chord(kF5, 0, RecordingMode::holdToTalk) : modifierTarget();
        Decision d = at(s, down(kEscKeyCode), 1s);
        EXPECT_FALSE(d.swallow);
        EXPECT_TRUE(d.posts.empty());
        s.cancellationEnabled = true;
        // Modifiers and repeats make no difference to Esc, and a cancel leaves cancellationEnabled
        // set: each event here cancels again. Turning it off is up to the caller.
        for (const auto &e : {down(kEscKeyCode), down(kEscKeyCode, kShift | kCtrl), down(kEscKeyCode, 0, true)}) {
            d = at(s, e, 2s);
            EXPECT_TRUE(d.swallow);
            EXPECT_EQ(d.posts, posts({{Callback::cancel, std::nullopt}}));
        }
        EXPECT_FALSE(at(s, up(kEscKeyCode), 2s).swallow);
    }
}

TEST(HotkeyDecision, PasteChordAnswerDecides)
{
    for (const bool chordTarget : {true, false}) {
        HotkeyState s = chordTarget ? chord(kF5, 0, RecordingMode::holdToTalk) : modifierTarget();
        EXPECT_FALSE(at(s, down(kVKeyCode, kCtrl | kShift), 1s, false).swallow);
        // The same chord as above with the other answer. decide() does not work out for itself
        // whether the paste is to be taken.
        const Decision d = at(s, down(kVKeyCode, kCtrl | kShift), 2s, true);
        EXPECT_TRUE(d.swallow);
        EXPECT_EQ(d.posts, posts({{Callback::pasteFromCache, std::nullopt}}));
    }
}

TEST(HotkeyDecision, ConfiguringPassesEverything)
{
    HotkeyState s = chord(kF5, 0, RecordingMode::holdToTalk);
    s.isConfiguring = true;
    s.cancellationEnabled = true;
    for (const auto &e : {down(kF5), up(kF5), down(kEscKeyCode), down(kVKeyCode, kCtrl | kShift)}) {
        // The paste answer is true and cancellation is on, so this shows that configuring comes
        // before both.
        const Decision d = at(s, e, 1s, true);
        EXPECT_FALSE(d.swallow);
        EXPECT_TRUE(d.posts.empty());
    }
    EXPECT_FALSE(s.callbackActive);
    // Tap-disabled notices are still handled.
    EXPECT_TRUE(at(s, {EventType::tapDisabledByTimeout}, 1s).recoverTap);
}

TEST(HotkeyDecision, TapDisabledNoticesAskForRecoveryAndPass)
{
    HotkeyState s = modifierTarget();
    for (auto type : {EventType::tapDisabledByTimeout, EventType::tapDisabledByUserInput}) {
        const Decision d = at(s, {type}, 1s);
        EXPECT_TRUE(d.recoverTap);
        EXPECT_FALSE(d.swallow);
    }
}

TEST(HotkeyDecision, RecoveryThrottling)
{
    HotkeyState s = modifierTarget();
    s.callbackActive = true;
    s.modifierStartedAt = 1s;
    RecoveryPlan plan = prepareRecovery(s, 100s);
    // Holds callbackActive as it was before the call cleared it, so the caller can still tell that
    // a recording was cut off.
    EXPECT_TRUE(plan.wasActive);
    EXPECT_TRUE(plan.proceed);
    EXPECT_FALSE(s.callbackActive);
    EXPECT_FALSE(s.modifierStartedAt);
    // Within 1 s of the last one: state cleared, but throttled.
    s.callbackActive = true;
    plan = prepareRecovery(s, 100500ms);
    EXPECT_TRUE(plan.wasActive);
    EXPECT_FALSE(plan.proceed);
    EXPECT_FALSE(s.callbackActive);
    // The limit is inclusive: 101 s is exactly 1 s after the last recovery. The refused call at
    // 100.5 s is not counted; if it were, the one at 102 s would already be the fourth and 103 s
    // would be refused.
    EXPECT_TRUE(prepareRecovery(s, 101s).proceed);
    EXPECT_TRUE(prepareRecovery(s, 102s).proceed);
    // Fourth recovery: three earlier ones lie within 20 s, so the next waits 10 s.
    EXPECT_TRUE(prepareRecovery(s, 103s).proceed);
    EXPECT_EQ(s.nextRecoveryAt, 113s);
    EXPECT_FALSE(prepareRecovery(s, 104s).proceed);
    EXPECT_FALSE(prepareRecovery(s, 112900ms).proceed);
    EXPECT_TRUE(prepareRecovery(s, 113s).proceed);
    // Entries older than 20 s drop out of the count.
    EXPECT_TRUE(prepareRecovery(s, 200s).proceed);
    EXPECT_EQ(s.nextRecoveryAt, 201s);
    // A wake clears the history: the next recovery proceeds at once.
    clearRecoveryHistory(s);
    // Only 100 ms after the last one and before nextRecoveryAt at 201 s, so clearing the history
    // must lift that wait too.
    EXPECT_TRUE(prepareRecovery(s, 200100ms).proceed);
}

TEST(HotkeyDecision, MissedReleaseOnlyInHoldWhileActive)
{
    HotkeyState s = chord(kF5, 0, RecordingMode::holdToTalk);
    at(s, down(kF5), 1s);
    EXPECT_FALSE(checkMissedRelease(s, true));
    EXPECT_TRUE(checkMissedRelease(s, false));
    // The key's later key-up must still be swallowed, and that depends on these flags.
    EXPECT_TRUE(s.primaryKeyHeld) << "press flags stay as they are";
    HotkeyState t = chord(kF5, 0, RecordingMode::toggle);
    at(t, down(kF5), 1s);
    // In toggle mode the key is normally up while recording, so an up key says nothing about a
    // missed release.
    EXPECT_FALSE(checkMissedRelease(t, false));
}

TEST(HotkeyDecision, SetRecordingActive)
{
    HotkeyState t = chord(kF5, 0, RecordingMode::toggle);
    t.lastKeyDownTime = 1s;
    EXPECT_TRUE(setRecordingActive(t, true));
    // Without this the press 10 ms after the recorded time would be debounced and the recording
    // could not be stopped by it.
    EXPECT_FALSE(t.lastKeyDownTime);
    // The next press is the stop press, even right away.
    EXPECT_EQ(at(t, down(kF5), 1010ms).posts, posts({{Callback::keyUp, false}}));

    HotkeyState h = chord(kF5, 0, RecordingMode::holdToTalk);
    h.callbackActive = true;
    EXPECT_FALSE(setRecordingActive(h, true));
    // In hold mode the flag ends up cleared although true was asked for. Left set, it would make
    // the next press do nothing.
    EXPECT_FALSE(h.callbackActive);
}

TEST(HotkeyDecision, ResetPressStateKeepsThePhysicalKey)
{
    HotkeyState s = modifierTarget();
    at(s, flagsEvent(kRightCommand, kCtrl), 1s);
    s.physicalKeyHeld = true;
    resetPressState(s);
    EXPECT_FALSE(s.callbackActive);
    EXPECT_FALSE(s.modifierStartedAt);
    // With no key-down time left, the first press after a reset is not debounced.
    EXPECT_FALSE(s.lastKeyDownTime);
    EXPECT_TRUE(s.physicalKeyHeld);
}
