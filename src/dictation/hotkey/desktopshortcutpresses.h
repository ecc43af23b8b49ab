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
// A busy machine bends that pace two ways: the desktop runs the command late, often several
// at once after a stall, and each run reaches Vesko later still and out of order (it starts
// a process). How late the runs arrive widens the windows; and a run soon after a release is
// taken for a press only once no run follows it within the keyboard's delay (a press's first
// repeat never comes sooner; a run of late repeats does).
//
//   DesktopShortcutPresses presses(clock);
//   presses.setRepeat({true, 500ms, 30ms});
//   presses.onStart = ...; presses.onStop = ...; presses.onToggle = ...;
//   presses.press(clock.uptimeNow() - age);   // for each `vesko --dictation`, run `age` ago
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
    /// Runs closer than this are one chord's repeats: nobody presses twice that fast.
    static constexpr Duration kBurst = std::chrono::milliseconds(50);
    /// The most the windows widen for runs that arrive late.
    static constexpr Duration kLongestLag = std::chrono::milliseconds(1000);
    /// A timer this late ran after a busy spell of the event loop.
    static constexpr Duration kBusyLoop = std::chrono::milliseconds(100);
    /// Where the runs under way can be seen, a hold ends this soon after its last repeat at
    /// most, however slowly the repeats came.
    static constexpr Duration kHeldStop = std::chrono::milliseconds(400);

    explicit DesktopShortcutPresses(Clock &clock, QObject *parent = nullptr);
    ~DesktopShortcutPresses() override;

    void setMode(RecordingMode mode) { m_mode = mode; }
    RecordingMode mode() const { return m_mode; }
    void setRepeat(Repeat repeat) { m_repeat = repeat; }
    const Repeat &repeat() const { return m_repeat; }
    /// Whether holding the shortcut records (hold mode and a desktop that repeats keys).
    bool holds() const { return m_mode == RecordingMode::holdToTalk && m_repeat.enabled; }

    /// One run of the command; `at` is when the desktop ran it (uptime, not after now).
    void press(Duration at);
    /// Forgets the press under way (a dictation ended another way): its repeats start nothing.
    void reset();

    std::function<void()> onStart;  ///< hold: the press began
    /// hold: the press ended (its repeats stopped coming), or the press after a tap came;
    /// false when nothing was recording any more (that press then starts one).
    std::function<bool()> onStop;
    std::function<void()> onToggle; ///< toggle: one physical press
    /// When the youngest run of the command that is still running started (uptime), or none.
    /// Where it is set, a held chord's silence is counted from the last run the desktop
    /// started, arrived or not, rather than from the last one that arrived.
    std::function<std::optional<Duration>()> runUnderWay;

    bool isHeld() const { return m_held; }
    /// A tap started a dictation that goes on until the next press.
    bool isLatched() const { return m_latched; }
    /// Presses taken as repeats of the one before (for the log and tests).
    int repeats() const { return m_repeats; }

private:
    /// What the chord's last release was, for the runs that follow it.
    enum class After { nothing, tap, hold };

    /// How long after the last press another may still be its repeat.
    Duration window() const;
    /// How long after the last repeat of a released chord a run may still be a late one.
    Duration tail() const;
    /// How much the windows widen for the time runs take to arrive now.
    Duration lagAllowance() const;
    /// Whether the last run was a press of its own, `at` being its first repeat: `at` came a
    /// keyboard's delay after it, and it came after a silence longer than the repeats leave.
    bool lastWasAPress(Duration at) const;
    /// Keeps the last run and the one before it, whatever order they arrive in.
    void noteRun(Duration at);
    /// A press of its own at `at`.
    void begin(Duration at);
    /// A repeat of the chord held now.
    void repeated(Duration at);
    /// A repeat of the released chord: a tap's makes it a hold, a hold's is ignored.
    void afterRelease(Duration at);
    void armRelease();
    /// Runs `then` at `deadline`, or, after a busy spell of the loop, once the runs that
    /// waited behind it are in (unless `behindBusyLoop` is false: they are seen otherwise).
    void scheduleAt(ClockTimerId &timer, Duration deadline, void (DesktopShortcutPresses::*then)(), bool behindBusyLoop = true);
    void decide();
    /// The release timer ran: released, unless a run is still on its way.
    void releaseDue();
    void released();
    void pressedAgain(Duration lag, Duration at);
    void cancelTimers();

    Clock &m_clock;
    RecordingMode m_mode = RecordingMode::holdToTalk;
    Repeat m_repeat;
    std::optional<Duration> m_last;    ///< the last run of the chord held now (or just released)
    std::optional<Duration> m_beforeLast; ///< the run before m_last
    std::optional<Duration> m_pending; ///< a run after a release, a press or a late repeat
    Duration m_longestGap{0};          ///< the longest gap between two of its presses
    Duration m_paceBeforeLast{0};      ///< m_longestGap before the gap up to m_last
    Duration m_tail{0};                ///< tail() when the chord was released
    Duration m_runLag{0};              ///< how late the run being handled arrived
    Duration m_lag{0};                 ///< the latest any run of the press under way arrived
    Duration m_pendingLag{0};          ///< how late the held-back run arrived
    After m_after = After::nothing;
    bool m_held = false;             ///< a physical press is under way
    bool m_first = true;             ///< no repeat of the press under way came yet
    bool m_starts = false;           ///< the press under way started a dictation
    bool m_latched = false;          ///< a tap's dictation goes on until the next press
    int m_repeats = 0;
    int m_repeatsBefore = 0; ///< m_repeats when the press under way began
    ClockTimerId m_release = 0;
    ClockTimerId m_decide = 0;
};

} // namespace vesko::hotkey
