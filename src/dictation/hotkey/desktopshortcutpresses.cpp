#include "desktopshortcutpresses.h"

#include "clock.h"
#include "logging.h"

VESKO_DECLARE_LOGGING_CATEGORY(lcHotkey)

namespace vesko::hotkey {

namespace {

qint64 inMs(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

DesktopShortcutPresses::DesktopShortcutPresses(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

DesktopShortcutPresses::~DesktopShortcutPresses()
{
    cancelTimers();
}

Duration DesktopShortcutPresses::window() const
{
    // Until a second repeat, the first may have been a press of its own: its own first
    // repeat is waited for.
    if (m_first || m_repeats - m_repeatsBefore == 1)
        return m_repeat.delay + kSlack;
    // Runs on their way are seen: a gap of two of the keyboard's own repeats, with the slack
    // on top, is a release.
    if (runUnderWay)
        return std::min(kHeldStop, 2 * m_repeat.interval + kSlack);
    // The repeats come at the keyboard's rate or, when each starts a process, slower: a gap
    // twice the slowest so far, with the slack on top, is a release.
    const Duration pace = std::max(m_repeat.interval, m_longestGap);
    return std::min(kLongestGap, 2 * pace + kSlack);
}

Duration DesktopShortcutPresses::lagAllowance() const
{
    // Runs that take long to arrive come from a machine that also runs them irregularly.
    return std::min(kLongestLag, 2 * m_lag);
}

Duration DesktopShortcutPresses::tail() const
{
    // A tap's first repeat is late past its window only as much as runs arrive late.
    if (m_first)
        return std::min(kLongestGap, window() + 2 * lagAllowance());
    return std::min(kLongestGap, 2 * (window() + lagAllowance()));
}

void DesktopShortcutPresses::pressedAgain(Duration lag, Duration at)
{
    // The hold ends where the last run was taken for one of its repeats; that run starts the
    // next hold, and this one is its first repeat.
    const Duration pressed = *m_last;
    if (m_release)
        m_clock.cancel(std::exchange(m_release, 0));
    released();
    m_runLag = m_lag;
    begin(pressed);
    m_runLag = lag;
    repeated(at);
}

void DesktopShortcutPresses::press(Duration at)
{
    if (!m_repeat.enabled) {
        // No repeats to tell a hold by: every press toggles.
        if (onToggle)
            onToggle();
        return;
    }
    const Duration lag = std::max(Duration{0}, m_clock.uptimeNow() - at);
    if (m_pending) {
        // The run after a held-back one tells what that was: a run before the keyboard's
        // delay means the chord was repeating already.
        const Duration pending = *std::exchange(m_pending, std::nullopt);
        if (m_decide)
            m_clock.cancel(std::exchange(m_decide, 0));
        m_runLag = m_pendingLag;
        if (at - pending < m_repeat.delay - kEarly)
            afterRelease(pending);
        else
            begin(pending);
    }
    m_runLag = lag;
    if (m_held) {
        const Duration gap = at - *m_last;
        if (!m_first && m_repeats - m_repeatsBefore == 1 && gap >= m_repeat.delay - kEarly
            && gap <= m_repeat.delay + kSlack + lagAllowance() && lagAllowance() < m_repeat.delay - kEarly) {
            // What was taken for the first repeat has a first repeat of its own: a press soon
            // after the one before, which was a tap. (Runs that arrive late may arrive out of
            // order too, leaving such a gap for a while: then it stays a hold.)
            m_first = true;
            pressedAgain(lag, at);
            return;
        }
        if (!m_first && m_repeats - m_repeatsBefore > 1 && lastWasAPress(at)) {
            // What was taken for a slow repeat was the chord pressed again: its own first repeat
            // came a keyboard's delay after it. The hold before ended at its last repeat.
            qCInfo(lcHotkey) << "Desktop shortcut: a repeat had a first repeat of its own: pressed again";
            pressedAgain(lag, at);
            return;
        }
        if (gap > window() + lagAllowance()) {
            // The silence before it was the release; its timer had not run yet.
            if (m_release)
                m_clock.cancel(std::exchange(m_release, 0));
            released();
        } else if (!m_first || gap < kBurst || gap >= m_repeat.delay - kEarly) {
            repeated(at);
            return;
        } else {
            // The first repeat never comes before the keyboard's delay: a press before it is
            // the person's own (a quick second press of a toggle).
            begin(at);
            return;
        }
    }
    if (m_after == After::nothing || !m_last || at - *m_last > m_tail) {
        begin(at);
        return;
    }
    if (m_after == After::hold && lastWasAPress(at)) {
        // The run taken for a late repeat of the hold before has a first repeat of its own:
        // the chord was held again within that hold's tail.
        qCInfo(lcHotkey) << "Desktop shortcut: a run after the release had a first repeat of its own: pressed again";
        begin(*m_last);
        repeated(at);
        return;
    }
    const Duration gap = at - *m_last;
    if (gap < kBurst || (m_after == After::hold && gap < m_repeat.delay - kEarly)) {
        afterRelease(at);
        return;
    }
    if (m_after == After::tap && gap < m_repeat.delay - kEarly) {
        begin(at); // the person's own press, soon after the tap
        return;
    }
    // A press, or a repeat of the chord still held (a tap's first one come late, or the first
    // after the desktop stalled): the next run tells, or its absence.
    m_pending = at;
    m_pendingLag = m_runLag;
    scheduleAt(m_decide, at + m_repeat.delay - kEarly + std::min(kLongestLag, 2 * std::max(m_lag, lag)),
               &DesktopShortcutPresses::decide);
}

bool DesktopShortcutPresses::lastWasAPress(Duration at) const
{
    if (!m_last || !m_beforeLast)
        return false;
    const Duration gap = at - *m_last;
    if (gap < m_repeat.delay - kEarly || gap > m_repeat.delay + kSlack + lagAllowance())
        return false;
    // A silence the repeats never left before: the chord was let go and pressed again.
    const Duration silence = *m_last - *m_beforeLast;
    return silence > 2 * std::max({m_repeat.interval, m_paceBeforeLast, kBurst});
}

void DesktopShortcutPresses::noteRun(Duration at)
{
    if (!m_last || at >= *m_last) {
        m_beforeLast = m_last;
        m_last = at;
    } else if (!m_beforeLast || at > *m_beforeLast) {
        m_beforeLast = at;
    }
}

void DesktopShortcutPresses::afterRelease(Duration at)
{
    ++m_repeats;
    m_paceBeforeLast = m_longestGap;
    noteRun(at);
    m_lag = std::max(m_lag, m_runLag);
    if (m_after == After::tap) {
        // What was taken for a tap is held: its dictation goes on, and its release stops it.
        m_after = After::nothing;
        m_held = true;
        m_first = false;
        m_latched = false;
        m_longestGap = Duration{0};
        qCInfo(lcHotkey) << "Desktop shortcut: a tap's repeats came late: held";
        armRelease();
        return;
    }
    // Its dictation has ended: this starts none, nor does another repeat that follows.
    qCInfo(lcHotkey) << "Desktop shortcut: a late repeat after the release, ignored";
}

void DesktopShortcutPresses::repeated(Duration at)
{
    ++m_repeats;
    m_paceBeforeLast = m_longestGap;
    m_longestGap = std::max(m_longestGap, m_first ? Duration{0} : at - *m_last);
    m_first = false;
    noteRun(at);
    m_lag = std::max(m_lag, m_runLag);
    armRelease();
}

void DesktopShortcutPresses::begin(Duration at)
{
    m_held = true;
    m_first = true;
    m_after = After::nothing;
    m_repeatsBefore = m_repeats;
    m_beforeLast.reset();
    m_last = at;
    m_longestGap = Duration{0};
    m_paceBeforeLast = Duration{0};
    m_lag = std::max(m_lag / 2, m_runLag);
    armRelease();
    if (holds()) {
        // After a tap, the next press ends its dictation; a dictation that ended meanwhile
        // another way leaves this press to start one.
        m_starts = true;
        if (std::exchange(m_latched, false)) {
            qCInfo(lcHotkey) << "Desktop shortcut: pressed after a tap → stop";
            m_starts = !(onStop && onStop());
            if (!m_starts)
                return;
        }
        qCInfo(lcHotkey) << "Desktop shortcut: pressed → start";
        if (onStart)
            onStart();
    } else {
        qCInfo(lcHotkey) << "Desktop shortcut: pressed → toggle";
        if (onToggle)
            onToggle();
    }
}

void DesktopShortcutPresses::reset()
{
    m_latched = false;
    if (m_release)
        m_clock.cancel(std::exchange(m_release, 0));
    // Its repeats, however late, start nothing.
    if (m_held) {
        m_after = After::hold;
        m_tail = tail();
    }
    m_held = false;
}

void DesktopShortcutPresses::armRelease()
{
    if (m_release)
        m_clock.cancel(std::exchange(m_release, 0));
    // Runs within the widened window may still be on their way, unless they can be seen: then
    // the silence counts from the youngest the desktop started, looked for once it is due (a
    // look reads every process; the runs come 30 times a second).
    const bool seen = runUnderWay && !m_first && m_repeats - m_repeatsBefore > 1;
    if (seen) {
        // Due already when the run arrived late: looked at now, not taken for a busy loop.
        // The runs that waited behind a busy loop are seen too: the timer need not wait for them.
        scheduleAt(m_release, std::max(*m_last + window(), m_clock.uptimeNow()), &DesktopShortcutPresses::releaseDue, false);
        return;
    }
    scheduleAt(m_release, *m_last + window() + 2 * lagAllowance(), &DesktopShortcutPresses::releaseDue);
}

void DesktopShortcutPresses::scheduleAt(ClockTimerId &timer, Duration deadline, void (DesktopShortcutPresses::*then)(),
                                        bool behindBusyLoop)
{
    timer = m_clock.schedule(std::max(deadline - m_clock.uptimeNow(), Duration{0}), this, [this, &timer, deadline, then, behindBusyLoop] {
        timer = 0;
        // The loop was busy past the deadline: runs that came meanwhile wait behind this
        // timer, and are looked at first.
        const Duration now = m_clock.uptimeNow();
        if (behindBusyLoop && now - deadline > kBusyLoop)
            scheduleAt(timer, now + kBusyLoop / 2, then);
        else
            (this->*then)();
    });
}

void DesktopShortcutPresses::decide()
{
    // No run followed within the keyboard's delay: a press of its own.
    m_runLag = m_pendingLag;
    begin(*std::exchange(m_pending, std::nullopt));
}

void DesktopShortcutPresses::releaseDue()
{
    if (m_held && runUnderWay && !m_first) {
        // The desktop started runs after the last one that reached Vesko: the chord was held
        // then, and its silence counts from the youngest of them.
        const Duration now = m_clock.uptimeNow();
        if (const auto youngest = runUnderWay(); youngest && *youngest > *m_last && *youngest <= now) {
            noteRun(*youngest);
            if (*m_last + window() > now) {
                scheduleAt(m_release, *m_last + window(), &DesktopShortcutPresses::releaseDue, false);
                return;
            }
        }
    }
    released();
}

void DesktopShortcutPresses::released()
{
    if (!m_held)
        return;
    m_held = false;
    // Late repeats follow a hold; a tap's first one may come late too.
    m_after = m_first ? After::tap : After::hold;
    m_tail = tail();
    if (!holds() || !m_starts)
        return;
    if (m_first) {
        // Nothing repeated: a tap, whose dictation goes on until the next press.
        m_latched = true;
        qCInfo(lcHotkey) << "Desktop shortcut: a tap → recording until the next press";
        return;
    }
    qCInfo(lcHotkey) << "Desktop shortcut:" << m_repeats - m_repeatsBefore << "repeats, the longest gap"
                     << inMs(m_longestGap) << "ms, arriving up to" << inMs(m_lag) << "ms late, none for"
                     << inMs(m_clock.uptimeNow() - *m_last) << "ms → released, stop";
    if (onStop)
        onStop();
}

void DesktopShortcutPresses::cancelTimers()
{
    if (m_release)
        m_clock.cancel(std::exchange(m_release, 0));
    if (m_decide)
        m_clock.cancel(std::exchange(m_decide, 0));
}

} // namespace vesko::hotkey

#include "moc_desktopshortcutpresses.cpp"
