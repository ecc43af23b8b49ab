#pragma once
// @brief The presses of the desktop's own dictation shortcut (GNOME's custom shortcut running
// `vesko --dictation`), made into the person's mode.
//
// GNOME runs the command on each press and again on each key repeat while the chord is held,
// and never says when it was released. Held, the repeats keep coming, at the keyboard's repeat
// rate once its delay has passed: a press within the repeat window of the one before goes on
// with the same press, and no press for a window is the release. So in hold mode the first
// press starts a dictation, the repeats keep it going and the silence after the last one stops
// it; a tap (no repeat came) starts one that the next press stops, as a script's
// `vesko --dictation` always did. In toggle mode one physical press (its repeats included)
// starts or stops one. Where the desktop repeats no keys, every press toggles.
//
//   DesktopShortcutPresses presses(clock);
//   presses.setRepeat({true, 500ms, 30ms});
//   presses.onStart = ...; presses.onStop = ...; presses.onToggle = ...;
//   presses.press(clock.uptimeNow());   // for each `vesko --dictation`
//
// @note Main thread; timers run on the injected clock.

#include "hotkeydecision.h"

#include "clockfwd.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vesko::hotkey {

class DesktopShortcutPresses final : public QObject {
    Q_OBJECT
public:
    struct Repeat {
        bool enabled = true;
        Duration delay = std::chrono::milliseconds(500);
        Duration interval = std::chrono::milliseconds(33);
        bool operator==(const Repeat &) const = default;
    };
    /// How much later than the keyboard's own pace a repeat may arrive (the command starts a
    /// process for each, and a loaded machine starts it late).
    static constexpr Duration kSlack = std::chrono::milliseconds(250);
    /// The longest a repeat is waited for, however slowly they came before.
    static constexpr Duration kLongestGap = std::chrono::milliseconds(1500);
    /// How much earlier than the keyboard's delay the first repeat may come (the times the
    /// desktop ran the command are read to 10 ms).
    static constexpr Duration kEarly = std::chrono::milliseconds(60);

    explicit DesktopShortcutPresses(Clock &clock, QObject *parent = nullptr);
    ~DesktopShortcutPresses() override;

    void setMode(RecordingMode mode) { m_mode = mode; }
    RecordingMode mode() const { return m_mode; }
    void setRepeat(Repeat repeat) { m_repeat = repeat; }
    const Repeat &repeat() const { return m_repeat; }
    /// Whether holding the shortcut records (hold mode and a desktop that repeats keys).
    bool holds() const { return m_mode == RecordingMode::holdToTalk && m_repeat.enabled; }

    /// One run of the command; `at` is when the desktop ran it (uptime).
    void press(Duration at);
    /// Forgets the press under way (a dictation ended another way): its repeats start nothing.
    void reset();

    std::function<void()> onStart;  ///< hold: the press began
    /// hold: the press ended (its repeats stopped coming), or the press after a tap came;
    /// false when nothing was recording any more (that press then starts one).
    std::function<bool()> onStop;
    std::function<void()> onToggle; ///< toggle: one physical press

    bool isHeld() const { return m_held; }
    /// A tap started a dictation that goes on until the next press.
    bool isLatched() const { return m_latched; }
    /// Presses taken as repeats of the one before (for the log and tests).
    int repeats() const { return m_repeats; }

private:
    /// How long after the last press another may still be its repeat.
    Duration window() const;
    /// How long after the last repeat of a released press a late one is still its repeat.
    Duration tail() const;
    /// Whether a press at `at` goes on with the press under way.
    bool isRepeat(Duration at) const;
    /// Whether a press at `at` falls in the late repeats of a released press.
    bool inLateRun(Duration at) const;
    void armRelease();
    void released();

    Clock &m_clock;
    RecordingMode m_mode = RecordingMode::holdToTalk;
    Repeat m_repeat;
    std::optional<Duration> m_last;  ///< the last press of the chord held now (or just released)
    Duration m_longestGap{0};        ///< the longest gap between two of its presses
    std::optional<Duration> m_tailUntil; ///< a press before this, after a release, is a late repeat
    std::optional<Duration> m_lateFrom;  ///< the last press before that release
    bool m_held = false;             ///< a physical press is under way
    bool m_first = true;             ///< no repeat of the press under way came yet
    bool m_starts = false;           ///< the press under way started a dictation
    bool m_latched = false;          ///< a tap's dictation goes on until the next press
    int m_repeats = 0;
    int m_repeatsBefore = 0; ///< m_repeats when the press under way began
    ClockTimerId m_release = 0;
};

} // namespace vesko::hotkey
