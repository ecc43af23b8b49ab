#include "desktopshortcutpresses.h"

#include "clock.h"
#include "logging.h"

VESKO_DECLARE_LOGGING_CATEGORY(lcHotkey)

namespace vesko::hotkey {

DesktopShortcutPresses::DesktopShortcutPresses(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

DesktopShortcutPresses::~DesktopShortcutPresses()
{
    if (m_release)
        m_clock.cancel(m_release);
}

Duration DesktopShortcutPresses::window() const
{
    if (m_first)
        return m_repeat.delay + kSlack;
    // The repeats come at the keyboard's rate or, when each starts a process, slower: a gap
    // twice the slowest so far, with the slack on top, is a release.
    const Duration pace = std::max(m_repeat.interval, m_longestGap);
    return std::min(kLongestGap, 2 * pace + kSlack);
}

Duration DesktopShortcutPresses::tail() const
{
    return std::min(kLongestGap, 2 * window());
}

bool DesktopShortcutPresses::isRepeat(Duration at) const
{
    if (!m_last)
        return false;
    const Duration gap = at - *m_last;
    if (m_held) {
        // The first repeat never comes before the keyboard's delay: a press before it is the
        // person's own (a quick second press of a toggle).
        if (m_first && gap < m_repeat.delay - kEarly)
            return false;
        return gap <= window();
    }
    // The late ones are what a loaded desktop had not run yet at the release: they drain
    // within the longest gap. Repeats that go on past that come from a chord held now.
    return inLateRun(at) && at - *m_lateFrom <= kLongestGap;
}

bool DesktopShortcutPresses::inLateRun(Duration at) const
{
    return m_tailUntil && m_lateFrom && at <= *m_tailUntil;
}

void DesktopShortcutPresses::press(Duration at)
{
    if (!m_repeat.enabled) {
        // No repeats to tell a hold by: every press toggles.
        if (onToggle)
            onToggle();
        return;
    }
    const bool heldAgain = !m_held && inLateRun(at);
    if (isRepeat(at)) {
        ++m_repeats;
        const Duration gap = at - *m_last;
        m_longestGap = std::max(m_longestGap, m_first ? Duration{0} : gap);
        m_first = false;
        m_last = std::max(*m_last, at);
        if (m_held) {
            armRelease();
        } else {
            // It came after the release was taken: its dictation has ended, this starts none,
            // nor does another repeat that follows as late.
            m_tailUntil = at + tail();
            qCInfo(lcHotkey) << "Desktop shortcut: a late repeat after the release, ignored";
        }
        return;
    }
    m_held = true;
    // A press within a run of repeats is already repeating: no tap's latch for it.
    m_first = !heldAgain;
    m_repeatsBefore = m_repeats;
    m_last = at;
    m_longestGap = Duration{0};
    m_tailUntil.reset();
    m_lateFrom.reset();
    if (heldAgain)
        qCInfo(lcHotkey) << "Desktop shortcut: repeats went on past a release's late ones: held again";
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
    if (m_held) {
        m_tailUntil = *m_last + tail();
        m_lateFrom = m_last;
    }
    m_held = false;
}

void DesktopShortcutPresses::armRelease()
{
    if (m_release)
        m_clock.cancel(std::exchange(m_release, 0));
    const Duration due = *m_last + window() - m_clock.uptimeNow();
    m_release = m_clock.schedule(std::max(due, Duration{0}), this, [this] {
        m_release = 0;
        released();
    });
}

void DesktopShortcutPresses::released()
{
    if (!m_held)
        return;
    m_held = false;
    // Late repeats follow a hold; a tap had none, and the next press is the person's.
    if (!m_first) {
        m_tailUntil = *m_last + tail();
        m_lateFrom = m_last;
    }
    if (!holds() || !m_starts)
        return;
    if (m_first) {
        // Nothing repeated: a tap, whose dictation goes on until the next press.
        m_latched = true;
        qCInfo(lcHotkey) << "Desktop shortcut: a tap → recording until the next press";
        return;
    }
    qCInfo(lcHotkey) << "Desktop shortcut:" << m_repeats - m_repeatsBefore << "repeats, the longest gap"
                     << std::chrono::duration_cast<std::chrono::milliseconds>(m_longestGap).count() << "ms, none for"
                     << std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.uptimeNow() - *m_last).count()
                     << "ms → released, stop";
    if (onStop)
        onStop();
}

} // namespace vesko::hotkey

#include "moc_desktopshortcutpresses.cpp"
