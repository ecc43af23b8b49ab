#pragma once
// @brief The hotkey state machine, free of threads, clocks and X11.
//
// decide() takes one key event and the guarded press state and says whether the event is
// swallowed and which main-thread callbacks to post, in order. The manager runs it under its
// lock on the tap thread; tests run it directly with chosen times.
//
// Two kinds of target: a chord (a key with zero or more modifiers, its events swallowed when
// they match) and a modifier-only key (its flag changes always reach the application). Times
// are uptime readings; the debounce is 0.05 s and the accidental-start window 1.0 s.

#include "hotkeykeys.h"
#include "clockfwd.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesko::hotkey {

inline constexpr Duration kDebounceInterval = std::chrono::milliseconds(50);
inline constexpr Duration kChordWindow = std::chrono::seconds(1);

enum class EventType {
    keyDown,
    keyUp,
    flagsChanged,
    tapDisabledByTimeout,
    tapDisabledByUserInput,
};

struct KeyEvent {
    EventType type = EventType::keyDown;
    std::uint16_t keyCode = 0; ///< stored key space
    std::uint64_t flags = 0;   ///< stored flag space, the state after the change for flags-changed
    bool autorepeat = false;
    /// Seen by the tap but not held back by it (X11 raw input): such a key-down only serves the
    /// check for a modifier-only hotkey used in a shortcut; its grabbed copy, if any, decides.
    bool observeOnly = false;
};

/// Everything the manager's state lock guards.
struct HotkeyState {
    bool cancellationEnabled = false;
    bool callbackActive = false;
    bool primaryKeyHeld = false;
    bool physicalKeyHeld = false;
    std::optional<Duration> modifierStartedAt;
    std::optional<Duration> lastKeyDownTime;
    RecordingMode mode = RecordingMode::holdToTalk;
    std::uint16_t targetKeyCode = kDefaultKeyCode;
    std::uint64_t targetModifiers = kDefaultModifiers;
    bool isConfiguring = false;
    std::vector<Duration> recoveryTimes;
    Duration nextRecoveryAt{0};
    /// Until then the keys of the application's own paste may arrive: one of them while the
    /// hotkey is held is no shortcut of the person's.
    Duration ownKeysUntil{0};

    bool chordTarget() const { return !isModifierOnlyKey(targetKeyCode); }
};

enum class Callback { keyDown, voiceEdit, keyUp, cancel, accidentalStart, interrupted, pasteFromCache };

/// One block for the main thread: optionally set isHotkeyActive, then call the callback.
struct Post {
    Callback callback;
    std::optional<bool> hotkeyActive;
    bool operator==(const Post &) const = default;
};

struct Decision {
    bool swallow = false;
    std::vector<Post> posts;
    /// A tap-disabled notice: the caller runs the tap recovery.
    bool recoverTap = false;
    std::vector<QString> log;
};

struct DecisionInput {
    Duration now{0};
    /// The answer of the paste-chord pre-check for this event.
    bool pasteFromCache = false;
};

Decision decide(const KeyEvent &event, HotkeyState &state, const DecisionInput &input);

/// The state part of a tap recovery. `wasActive` says whether a press was interrupted;
/// `proceed` is false while recoveries are throttled (1 s apart, 10 s after three or more
/// within 20 s).
struct RecoveryPlan {
    bool wasActive = false;
    bool proceed = false;
};
RecoveryPlan prepareRecovery(HotkeyState &state, Duration now);
/// After a wake the first recovery is never throttled.
void clearRecoveryHistory(HotkeyState &state);

/// Hold mode only, while a press is active: reports (and clears) a release that never came.
/// `keyHeld` is whether the target key is still down now.
bool checkMissedRelease(HotkeyState &state, bool keyHeld);

void resetPressState(HotkeyState &state);
/// Returns the new active state (true only in toggle mode).
bool setRecordingActive(HotkeyState &state, bool active);

} // namespace vesko::hotkey
