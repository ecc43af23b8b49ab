/*
 * Keeps two values, the caller's selection and the one the indicator shows, which may differ while
 * a tap waits for its commit. select() moves the shown value and schedules committed(); when the
 * caller answers through setSelection(), the value is already shown and the indicator stays put. A
 * nonzero m_pending is the id of the one outstanding timer.
 */
#include "slidingsegmentsmodel.h"

#include "clock.h"

#include "pickermenumodel.h"
#include "theme.h"

namespace vesko::controls {

SlidingSegmentsModel::SlidingSegmentsModel(QObject *parent)
    : SlidingSegmentsModel(Clock::system(), parent)
{
}

SlidingSegmentsModel::SlidingSegmentsModel(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

SlidingSegmentsModel::~SlidingSegmentsModel()
{
    cancelPending();
}

bool SlidingSegmentsModel::isActive(const QVariant &id) const
{
    return PickerMenuModel::sameValue(id, active());
}

void SlidingSegmentsModel::cancelPending()
{
    if (!m_pending)
        return;
    m_clock.cancel(m_pending);
    m_pending = 0;
    Q_EMIT pendingChanged();
}

void SlidingSegmentsModel::show(const QVariant &id, bool animated)
{
    m_shown = id;
    m_hasShown = true;
    m_animated = animated;
    Q_EMIT activeChanged();
}

void SlidingSegmentsModel::select(const QVariant &id)
{
    // A second tap on the shown segment neither restarts the delay nor commits again.
    if (isActive(id))
        return;
    cancelPending();
    if (Theme::instance().reduceMotion()) {
        show(id, false);
        Q_EMIT committed(id);
        return;
    }
    show(id, true);
    m_pending = m_clock.schedule(commitDelay, this, [this, id] {
        // Cleared first, so a committed() handler that sets another selection does not cancel a
        // timer that has already fired.
        m_pending = 0;
        Q_EMIT pendingChanged();
        Q_EMIT committed(id);
    });
    Q_EMIT pendingChanged();
}

void SlidingSegmentsModel::setSelection(const QVariant &selection)
{
    const bool same = PickerMenuModel::sameValue(selection, m_selection);
    m_selection = selection;
    if (m_hasShown && PickerMenuModel::sameValue(m_shown, selection)) {
        if (!same)
            Q_EMIT selectionChanged();
        return; // the commit of a tap came back
    }
    // With selection "a" and a tapped "b" still waiting, setting "a" again drops "b" and moves the
    // indicator back without animation.
    cancelPending();
    show(selection, false);
    if (!same)
        Q_EMIT selectionChanged();
}

void SlidingSegmentsModel::disappear()
{
    cancelPending();
}

} // namespace vesko::controls

#include "moc_slidingsegmentsmodel.cpp"
