/*
 * Works as a pure step function: an event, the guarded state and the current time go in, and a
 * Decision with swallow flag, posts and log lines comes out. decide() sorts events by kind of
 * target; keyDown() and keyUp() track the physical key for chords, flagsChanged() derives a press
 * from the flag word for modifier-only keys, and these feed transition(), which applies the toggle
 * or hold rules. callbackActive is the shared memory of a started dictation, and lastKeyDownTime
 * drives the debounce. The remaining functions repair or reset that same state when the tap fails,
 * a release is lost or recording changes elsewhere. Nothing here locks, so the caller must guard
 * the state.
 */
#include "hotkeydecision.h"

#include <algorithm>

namespace vesko::hotkey {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

bool debouncing(const HotkeyState &state, Duration now)
{
    return state.lastKeyDownTime && now - *state.lastKeyDownTime < kDebounceInterval;
}

void start(const KeyEvent &event, HotkeyState &state, Duration now, Decision &decision)
{
    state.lastKeyDownTime = now;
    state.callbackActive = true;
    // Only a modifier-only target can turn out to be the first half of a shortcut, so only it gets
    // a start time for the accidental-start check in keyDown().
    if (!state.chordTarget())
        state.modifierStartedAt = now;
    const bool voiceEdit = (event.flags & extraModifier(state.targetModifiers)) != 0;
    decision.posts.push_back({voiceEdit ? Callback::voiceEdit : Callback::keyDown, true});
}

Decision transition(const KeyEvent &event, HotkeyState &state, Duration now, bool pressed)
{
    Decision d;
    const bool consume = state.chordTarget();
    const bool wasActive = state.callbackActive;
    d.log.push_back(QStringLiteral("KEY mode=%1 isPressed=%2 wasActive=%3 flags=%4")
                        .arg(rawValue(state.mode), boolText(pressed), boolText(wasActive))
                        .arg(event.flags));
    // A modifier-only target is never swallowed here; a chord is, unless a debounced press below
    // hands it back to the application.
    d.swallow = consume;
    if (state.mode == RecordingMode::toggle) {
        // In toggle mode a release changes nothing, so callbackActive stays set until the next
        // accepted press.
        if (!pressed) {
            d.log.push_back(QStringLiteral("TOGGLE ignored: isPressed=%1 wasActive=%2").arg(boolText(pressed), boolText(wasActive)));
        } else if (wasActive) {
            if (debouncing(state, now)) {
                d.log.push_back(QStringLiteral("TOGGLE debounced stop"));
                d.swallow = false;
            } else {
                // The stop also restarts the debounce, so a bounce right after it cannot begin a
                // new dictation.
                state.lastKeyDownTime = now;
                state.callbackActive = false;
                d.log.push_back(QStringLiteral("TOGGLE → onKeyUp (stop)"));
                d.posts.push_back({Callback::keyUp, false});
            }
        } else {
            if (debouncing(state, now)) {
                d.log.push_back(QStringLiteral("TOGGLE debounced start"));
                d.swallow = false;
            } else {
                start(event, state, now, d);
                d.log.push_back(QStringLiteral("TOGGLE → onKeyDown (start)"));
            }
        }
        return d;
    }
    if (pressed && !wasActive) {
        if (debouncing(state, now)) {
            d.log.push_back(QStringLiteral("HOLD debounced keyDown (skipped)"));
            d.swallow = false;
        } else {
            start(event, state, now, d);
            d.log.push_back(QStringLiteral("HOLD → onKeyDown"));
        }
    } else if (!pressed && wasActive) {
        // A release is not debounced: a hold shorter than 50 ms still ends. After a skipped press
        // wasActive is false, so its release posts nothing.
        state.callbackActive = false;
        d.log.push_back(QStringLiteral("HOLD → onKeyUp"));
        d.posts.push_back({Callback::keyUp, false});
    }
    return d;
}

Decision keyDown(const KeyEvent &event, HotkeyState &state, const DecisionInput &input)
{
    Decision d;
    if (event.keyCode == kEscKeyCode && state.cancellationEnabled) {
        // The grabbed copy of Esc cancels; the observed one must not also run the shortcut check.
        if (event.observeOnly)
            return d;
        d.posts.push_back({Callback::cancel, std::nullopt});
        d.swallow = true;
        return d;
    }
    if (!state.chordTarget()) {
        if (event.keyCode != state.targetKeyCode && state.modifierStartedAt) {
            const Duration startedAt = *state.modifierStartedAt;
            // Cleared before the checks, so only the first other key after the press is judged.
            // With a start at 5.0 s, a key at 5.9 s can drop the dictation, but one at 6.0 s
            // cannot.
            state.modifierStartedAt.reset();
            if (input.now - startedAt < kChordWindow && state.callbackActive
                && (event.flags & state.targetModifiers) == state.targetModifiers) {
                if (input.now < state.ownKeysUntil) {
                    d.log.push_back(QStringLiteral("A key of the application's own paste while the hotkey is held → the dictation goes on"));
                } else {
                    state.callbackActive = false;
                    d.log.push_back(QStringLiteral("Modifier hotkey used in a shortcut → dropping the accidental start"));
                    d.posts.push_back({Callback::accidentalStart, false});
                }
            }
        }
        if (input.pasteFromCache && !event.observeOnly) {
            d.posts.push_back({Callback::pasteFromCache, std::nullopt});
            d.swallow = true;
        }
        return d;
    }
    if (event.observeOnly)
        return d;
    if (input.pasteFromCache) {
        d.posts.push_back({Callback::pasteFromCache, std::nullopt});
        d.swallow = true;
        return d;
    }
    if (event.keyCode != state.targetKeyCode)
        return d;
    // Repeats never reach transition(), or toggle mode would flip while the key is held. They are
    // swallowed only if the first press was taken as the hotkey.
    if (event.autorepeat) {
        d.swallow = state.physicalKeyHeld || state.primaryKeyHeld;
        return d;
    }
    const std::uint64_t e = event.flags & kModifierMask;
    const std::uint64_t t = state.targetModifiers & kModifierMask;
    // The match is exact apart from the voice-edit modifier. For Ctrl+Alt+D the target is
    // 0x180000, so 0x180000 and 0x1C0000 (with Super) match, while 0x1A0000 (with Shift) is left
    // to the application.
    if (e != t && e != (t | extraModifier(state.targetModifiers)))
        return d;
    state.physicalKeyHeld = true;
    state.primaryKeyHeld = true;
    return transition(event, state, input.now, true);
}

Decision keyUp(const KeyEvent &event, HotkeyState &state, const DecisionInput &input)
{
    Decision d;
    if (event.keyCode != state.targetKeyCode)
        return d;
    const bool wasHeld = state.physicalKeyHeld;
    state.physicalKeyHeld = false;
    // primaryKeyHeld can be cleared by resetPressState() while the key is still down. The release
    // is then swallowed to match its swallowed press, but starts or stops nothing. Modifiers are
    // not compared, since they may be let go before the key.
    if (!state.primaryKeyHeld) {
        d.swallow = wasHeld;
        return d;
    }
    state.primaryKeyHeld = false;
    return transition(event, state, input.now, false);
}

Decision flagsChanged(const KeyEvent &event, HotkeyState &state, const DecisionInput &input)
{
    if (event.keyCode != state.targetKeyCode)
        return {};
    const bool pressed = (event.flags & state.targetModifiers) == state.targetModifiers;
    // Once the modifier is released, keys typed later are no shortcut with it, even while a toggle
    // dictation runs.
    if (!pressed)
        state.modifierStartedAt.reset();
    return transition(event, state, input.now, pressed);
}

} // namespace

Decision decide(const KeyEvent &event, HotkeyState &state, const DecisionInput &input)
{
    // Handled before isConfiguring, so a disabled tap is recovered even while a new hotkey is
    // being chosen.
    if (event.type == EventType::tapDisabledByTimeout || event.type == EventType::tapDisabledByUserInput) {
        Decision d;
        d.recoverTap = true;
        return d;
    }
    if (state.isConfiguring)
        return {};
    if (state.chordTarget()) {
        switch (event.type) {
        case EventType::keyUp:
            return keyUp(event, state, input);
        case EventType::keyDown:
            return keyDown(event, state, input);
        default:
            return {};
        }
    }
    switch (event.type) {
    case EventType::keyDown:
        return keyDown(event, state, input);
    case EventType::flagsChanged:
        return flagsChanged(event, state, input);
    default:
        return {};
    }
}

RecoveryPlan prepareRecovery(HotkeyState &state, Duration now)
{
    RecoveryPlan plan;
    plan.wasActive = state.callbackActive;
    // The press state is cleared even when the recovery itself is throttled, because a release may
    // have been lost with the tap.
    state.callbackActive = false;
    state.primaryKeyHeld = false;
    state.physicalKeyHeld = false;
    state.modifierStartedAt.reset();
    if (now < state.nextRecoveryAt)
        return plan;
    std::erase_if(state.recoveryTimes, [&](Duration t) { return now - t > std::chrono::seconds(20); });
    const auto recent = state.recoveryTimes.size();
    state.recoveryTimes.push_back(now);
    // Recoveries at 0, 1 and 2 s find 0, 1 and 2 earlier ones and each wait 1 s; a fourth at 3 s
    // finds three, so the next may run at 13 s. Throttled calls are not recorded.
    state.nextRecoveryAt = now + (recent >= 3 ? std::chrono::seconds(10) : std::chrono::seconds(1));
    plan.proceed = true;
    return plan;
}

void clearRecoveryHistory(HotkeyState &state)
{
    state.nextRecoveryAt = Duration{0};
    state.recoveryTimes.clear();
}

bool checkMissedRelease(HotkeyState &state, bool keyHeld)
{
    if (state.mode != RecordingMode::holdToTalk || !state.callbackActive || keyHeld)
        return false;
    state.callbackActive = false;
    return true;
}

// Leaves physicalKeyHeld alone, so keyUp() can still swallow the release of a key that is down
// now.
void resetPressState(HotkeyState &state)
{
    state.primaryKeyHeld = false;
    state.callbackActive = false;
    state.modifierStartedAt.reset();
    state.lastKeyDownTime.reset();
}

bool setRecordingActive(HotkeyState &state, bool active)
{
    const bool newState = state.mode == RecordingMode::toggle && active;
    // When the state really changes, the debounce is dropped so that the next press counts at
    // once.
    if (newState != state.callbackActive)
        state.lastKeyDownTime.reset();
    state.callbackActive = newState;
    return newState;
}

} // namespace vesko::hotkey
